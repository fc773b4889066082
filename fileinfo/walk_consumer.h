// What the directory walker reports. The walker reads; it never prints or
// counts. The one place that receives these events decides what becomes of
// them (record lines, error lines, messages, totals), in the order the walk
// meets them.
#ifndef FILEINFO_WALK_CONSUMER_H
#define FILEINFO_WALK_CONSUMER_H

#include <sys/stat.h>

#include <string_view>

class WalkConsumer {
  public:
    virtual ~WalkConsumer() = default;

    // An entry of a listed directory, read without following a link. path is
    // the joined path, ending in name.
    virtual void entry(std::string_view path, std::string_view name, const struct stat &st) = 0;

    // An entry whose status could not be read (err), ENAMETOOLONG when its
    // joined path is longer than the system accepts.
    virtual void entryFailed(std::string_view path, std::string_view name, int err) = 0;

    // A directory that could not be listed whole (err): it could not be opened,
    // or no longer is what was listed, or a read of its entries failed after
    // those reported before. inside is its path joined with ".", which names
    // it from inside (d/sub/., /. for the root) and is never an entry's path.
    virtual void listingFailed(std::string_view path, std::string_view inside, int err) = 0;

    // A directory that is its own ancestor: it was listed and is not entered.
    virtual void loopRefused(std::string_view path, std::string_view ancestor) = 0;
};

#endif

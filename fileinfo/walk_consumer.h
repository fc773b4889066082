// What the directory walker reports. The walker reads; it never prints or
// counts. The one place that receives these events decides what becomes of
// them (record lines, error lines, messages, totals), in the order the walk
// meets them.
#ifndef FILEINFO_WALK_CONSUMER_H
#define FILEINFO_WALK_CONSUMER_H

#include <sys/stat.h>

#include <cstdint>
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

    // A directory that was listed (its entry reported) and is not entered, and
    // why; inside as for listingFailed.
    struct NotEntered {
        enum class Why {
            kOtherFileSystem,  // left out: on another device than its operand
            kPattern,          // left out: a pattern names it (detail)
            kPathLimit,        // its path is longer than the system accepts
            kLoop,             // it is its own ancestor, whose path is detail
        };
        Why why;
        std::string_view detail;
    };
    virtual void notEntered(std::string_view path, std::string_view inside,
                            const NotEntered &reason) = 0;

    // Another process lists this part of the walk (a directory with its
    // subtree, or a run of a directory's entries with theirs), task; what it
    // reports belongs here.
    virtual void handedOff(std::uint64_t task) = 0;
};

#endif

// The directory walker: lists one directory and, when asked, its whole
// subtree, depth first and in pre-order, reporting every entry to a consumer.
#ifndef FILEINFO_WALKER_H
#define FILEINFO_WALKER_H

#include <memory>

#include "fileinfo/walk_consumer.h"

namespace walk {
class ReadAhead;
}

struct WalkOptions {
    bool recurse = false;  // walk every directory below the listed one
    // Threads that read: 1 is a single-threaded walk; more start workers that
    // read directories ahead of the writer. The events are the same either way.
    unsigned threads = 1;
};

class Walker {
  public:
    Walker(WalkConsumer &consumer, WalkOptions options);
    ~Walker();
    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    // Lists the directory name, joined to parent when parent is not null, and
    // with recurse set every directory below it. A directory that cannot be
    // opened, deeper down, is reported to the consumer and skipped.
    // Returns 0 once the walk is done; -1 with errno set when name is null
    // (EINVAL) or the directory itself cannot be opened (also reported).
    int processDir(const char *parent, const char *name);

  private:
    WalkConsumer &consumer_;
    const WalkOptions options_;
    std::unique_ptr<walk::ReadAhead> read_ahead_;  // started by the first walk
};

#endif

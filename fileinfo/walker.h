// The directory walker: lists one directory and, when asked, its whole
// subtree, depth first and in pre-order, reporting every entry to a consumer.
#ifndef FILEINFO_WALKER_H
#define FILEINFO_WALKER_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileinfo/handoff.h"
#include "fileinfo/resume_point.h"
#include "fileinfo/walk_limits.h"
#include "fileinfo/walk_consumer.h"

namespace walk {
class Pipeline;
struct Scope;
}

struct WalkOptions {
    bool recurse = false;  // walk every directory below the listed one
    // Threads that read: 1 is a single-threaded walk; more start workers that
    // read directories ahead of the writer. The events are the same either way.
    unsigned threads = 1;
    // The number of the first task handed to another process; each process
    // of a scan numbers its own from a base of its own.
    std::uint64_t first_task = 1;
    // How far the walk reads ahead of the writer.
    walk::Limits limits{};
    // The caller's own threads read ahead, through the pipeline's serviceOne.
    bool outside_readers = false;
    // What the walk leaves out on purpose; null for nothing. It must outlive
    // the walker.
    const walk::Scope *scope = nullptr;
};

class Walker {
  public:
    Walker(WalkConsumer &consumer, WalkOptions options);
    ~Walker();
    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    // Lists the directory name, joined to parent when parent is not null, and
    // with recurse set every directory below it. A directory that cannot be
    // opened or read to its end is reported to the consumer; deeper down it
    // is skipped. operand says which operand of the command line name is.
    // Returns 0 once the walk is done; -1 with errno set when name is null
    // (EINVAL) or the directory itself cannot be opened or read to its end
    // (also reported).
    int processDir(const char *parent, const char *name, std::size_t operand = 0);
    // Goes on with the walk of the operand name, index operand, inside the
    // directories that levels names from the operand's down, leaving out of
    // each the names it holds; their entries and whatever comes after them in
    // walk order are reported as processDir reports them. A directory on the
    // way that cannot be opened again is reported as not listed whole, and
    // the walk goes on above it. Returns as processDir does.
    int resume(const char *name, std::size_t operand, const std::vector<ResumeLevel> &levels);

    // The directories waiting for a reader, and what other processes take.
    walk::Pipeline &pipeline();

    // What became of a task of another process.
    enum class TaskResult {
        kDone,              // its events were reported to the consumer
        kOperandUnopened,   // the operand's directory cannot be opened here (errno)
        kOperandDiffers,    // the operand here is not the directory the walk saw
    };
    // Walks what another process handed off, starting from its operand, whose
    // text on the command line is operand: opens every directory down to it
    // the way the walk does, checking each against what the walk saw.
    TaskResult processTask(const walk::Handoff &task, const char *operand);
    // Whether the operand of the last task is still the directory it was: a
    // process that has lost its file system must not pass its errors off as
    // the tree's.
    bool seesOperand();

  private:
    const walk::Scope &scope() const;
    TaskResult openOperand(const walk::Handoff &task, const char *operand);
    void closeOperand();
    // The operand's directory as the walk names and opens it.
    std::string_view operandOpened() const;

    WalkConsumer &consumer_;
    const WalkOptions options_;
    std::unique_ptr<walk::Pipeline> pipeline_;  // started by the first walk
    // The operand tasks start from, opened once.
    std::size_t operand_ = 0;
    std::string operand_path_;
    int operand_fd_ = -1;
    struct stat operand_st_ {};
};

#endif

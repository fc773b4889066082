// The walk's pipeline: every directory to walk, and every run of its entries,
// passes through stages that the writer, worker threads and other processes
// service. The walk's one writer (walker.cpp) reports entries in pre-order;
// workers open directories the writer will reach later, relative to their
// parent's descriptor, and read their entries and each entry's status into
// batches, so that on slow storage the writer finds the work done. The writer
// reads itself any directory nobody has started, so it never waits for a
// reader to begin.
//
// Components, a file each:
//   walk_node.h            directories and runs of entries, and their stages
//   walk_budget.h          the descriptor and read-ahead budgets
//   walk_scope.h           what the walk leaves out, which no reader opens
//   pipeline.cpp           the workers, and opening directories
//   pipeline_claims.cpp    the queue of directories, and what the writer
//                          finds when it reaches one
//   pipeline_reading.cpp   reading a directory ahead of the writer
//   pipeline_handoffs.cpp  work for other processes
//
// All mutable node and batch state is guarded by one lock, which is taken once
// per batch of entries, never per entry.
#ifndef FILEINFO_PIPELINE_H
#define FILEINFO_PIPELINE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fileinfo/dir_entries.h"
#include "fileinfo/handoff.h"
#include "fileinfo/walk_budget.h"
#include "fileinfo/walk_limits.h"
#include "fileinfo/walk_node.h"
#include "fileinfo/walk_scope.h"

namespace walk {

class Pipeline {
  public:
    // workers may be 0: the writer then reads everything itself, unless
    // outside_readers says that the caller's own threads read ahead through
    // serviceOne. Tasks this pipeline hands off are numbered from first_task on.
    // Nothing that scope (null: nothing) leaves out is opened or read ahead.
    Pipeline(unsigned workers, bool recurse, std::uint64_t first_task = 1, Limits limits = {},
             bool outside_readers = false, const Scope *scope = nullptr);
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    // Whether anyone reads ahead of the writer.
    bool workers() const { return reads_ahead_; }
    std::size_t fdBudget() const { return fds_.limit(); }
    std::size_t openCount() const { return fds_.held(); }
    // Bytes read ahead and not yet taken by the writer.
    std::size_t readAheadBytes();
    // How often the writer waited for a worker to take a directory, and none did.
    std::size_t unansweredWaits();
    // Does one piece of a worker's work on the calling thread, if there is
    // one; false when there is none.
    bool serviceOne();

    // Other processes may take work: large directories are read ahead as
    // names too, so that runs of their entries can be handed off. cancel is
    // told of a handed-off task whose lines the walk will never want. takers:
    // how many hosts read runs at once, here and elsewhere; the last runs of
    // a directory are cut into as many parts, so that they end together.
    void acceptHandoffs(std::function<void(std::uint64_t)> cancel, std::size_t takers = 1);
    bool handsOff() const { return handing_off_; }
    // Work for another process: the part of the walk that comes first in the
    // stream and that nobody serves yet, a run of names of a large directory
    // or a directory in the queue, whole; never a run of a directory with a
    // path in avoid, which the process's host reads already. Nothing when the
    // pipeline has none to spare. With runs_only, a run of names alone, of
    // the directory that has the most waiting.
    std::optional<Handoff> handOff(const std::vector<std::string> &avoid = {},
                                   bool runs_only = false);
    // How many parts handOff could give now: runs of names and queued directories.
    std::size_t spare();
    // Gives node, opened already, a run of names to list: a task's work.
    void addRun(Node *node, const std::string &names, const std::vector<unsigned char> &types);

    // Whether the walk enters the subdirectory name (NUL-terminated) of dir,
    // whose status the listing read (st): false when the scope leaves it out.
    bool entersChild(Node *dir, const char *name, std::size_t length, const struct stat &st);
    // A new child of parent, not yet opened by anyone, to be queued; listed is
    // its status as the parent's listing read it.
    Node *newChild(Node *parent, std::string_view name, const struct stat &listed);
    // A new child of parent that the writer opens and reads itself.
    Node *newWriterChild(Node *parent, std::string_view name, const struct stat &listed);
    // Hands children to the workers, the first to be taken first.
    void queue(Node *const *children, std::size_t count);
    // Gives node, opened already and nothing read of it, to a worker to read,
    // ahead of everything queued. False when nobody reads ahead.
    bool queueOpened(Node *node);

    // What the writer finds when it reaches a child: it opens and reads it
    // itself, takes what others read of it (and then, for a directory read
    // in part, reads on itself), or another process walks it.
    enum class Start { kWriterOpens, kWorkerReads, kRemote };
    // With wait_for_worker, a directory just queued with queueOpened is left
    // there until a worker has taken it, for a moment.
    Start claim(Node *child, bool wait_for_worker = false);
    // Opens child relative to its parent's descriptor, which must be open, and
    // records the outcome. When the process is out of descriptors: false, or
    // with last_try set that failure as the outcome.
    bool open(Node *child, bool last_try);
    // Opens an operand's directory, or reopens node by its path, checking that
    // it is still the directory it was; -1 with errno set on failure.
    int openPath(const char *path, bool operand, struct stat &st);
    // Opens name below the directory at dir, never through a link; -1 with errno set.
    int openBelow(int dir, const char *name, struct stat &st);
    void closeFd(int fd);
    // Records a node's descriptor, opened by the writer.
    void adopt(Node *node, int fd, const struct stat &st);

    // The next batch with entries the writer has not seen: sets index and
    // limit to the range to read, after reading the status of a run of names
    // that nobody took. Null when the node has no more entries from others;
    // handed_back then says whether the writer reads on from fd, and task,
    // when not 0, that another process lists the next run of entries (call
    // again for the rest).
    Batch *nextBatch(Node *node, std::size_t &index, std::size_t &limit, bool &handed_back,
                     std::uint64_t &task);
    // Whether a worker stopped reading node before its end.
    bool handedBack(Node *node);
    // Why a worker's reading of node ended before its end, or 0.
    int readError(Node *node);

    // The writer has read every entry of node from fd.
    void readToEnd(Node *node);
    // Takes node's descriptor away from it, so that the writer can read what
    // is left and close it; -1 while others still need it. Children not yet
    // opened are then left for the writer, which reopens node by its path.
    int detach(Node *node);
    // Forgets nodes the writer will never reach, and what was read ahead below them.
    void abandon(Node *const *nodes, std::size_t count);
    // Forgets the entries of node from index in its front batch on: the writer
    // will not reach them.
    void dropRemaining(Node *node, std::size_t index);
    // The writer is done with node: waits for others to let go of it, closes
    // its descriptor and frees it.
    void finish(Node *node);

  private:
    // A worker's next piece of work: a directory to open or read on, or a run
    // of names of node to read the status of.
    struct Work {
        Node *node = nullptr;
        Batch *run = nullptr;
        bool large = false;  // a run of a directory read here for every process
    };

    // pipeline.cpp: the workers, and opening directories.
    void work();
    Work takeWork(std::unique_lock<std::mutex> &lock, bool wait);
    Node *takeQueued();
    void doWork(std::unique_lock<std::mutex> &lock, Work work, std::vector<char> &chunk);
    void doneWork(const Work &work);
    bool roomBesideLargeRuns() const;
    bool largeQueuedFirst() const;
    bool openChild(Node *child, bool last_try, bool reserved);
    const Node *ancestorSameAs(const Node *child, const struct stat &st) const;
    int openAndStat(int dir, const char *name, int flags, struct stat &st, bool reserved);
    void giveFd();

    // pipeline_claims.cpp: the queue and the nodes' lives.
    void queueLocked(Node *const *children, std::size_t count);
    void enqueue(Node *node, Node::Stage stage);
    void wakeWorkers(std::size_t count);
    void takeOver(Node *node);
    void childOpened(Node *parent);
    void maybeClose(Node *node);
    void maybeResume(Node *node);
    void release(Node *node);
    void free(Node *node);
    void unpin(Node *node);
    void dropBatch(Node *node);
    void forgetBatch(Node *node, Batch &batch, std::size_t from);
    void wakeWriter(const Node *node);

    // pipeline_reading.cpp: reading a directory ahead of the writer.
    Node::Stage readNode(Node *node, std::vector<char> &chunk);
    Node::Stage readListing(Node *node, std::vector<char> &chunk, Batch *&first);
    bool readChunk(Node *node, std::vector<char> &chunk, std::size_t got, Batch *&deferred);
    bool readNames(Node *node, std::vector<char> &chunk, std::size_t got);
    void addNames(Node *node, const std::vector<char> &chunk, std::size_t from, std::size_t got);
    Work nextRun(bool large_only);
    void takeToFill(Node *node, Batch &batch);
    void fill(Node *node, Batch &batch);
    Node *statEntry(Node *node, int fd, Batch &batch, Entry &entry);
    Node *makeChild(Node *parent, std::string_view name, const struct stat &listed,
                    std::size_t place);

    // pipeline_handoffs.cpp: work for other processes.
    struct Part {
        Node *dir = nullptr;
        Batch *run = nullptr;  // a run of dir's names; null: dir whole
    };
    Part earliestPart(const std::vector<std::string> &avoid);
    Part largestRun(const std::vector<std::string> &avoid);
    Handoff handOffRun(Node *dir, Batch &run);
    void takeShare(Node *dir, Batch &run);
    void splitRun(Node *dir, Batch &run, std::size_t count);
    Handoff handOffWhole(Node *dir);
    bool readsHere(const Node &node) const;
    Handoff describe(const Node *dir) const;

    const bool recurse_;
    const Limits limits_;
    const Scope *const scope_;
    DescriptorBudget fds_;
    bool reads_ahead_ = false;

    std::mutex mutex_;
    std::condition_variable work_ready_;    // workers wait here
    std::condition_variable writer_ready_;  // the writer waits here
    std::vector<const Node *> awaited_;  // by writers, each waiting on one
    NodeQueue queue_;
    ReadAheadBudget ahead_;
    bool stopping_ = false;
    std::function<void(std::uint64_t)> cancel_;  // set when other processes take work
    std::atomic<bool> handing_off_{false};
    std::size_t takers_ = 1;
    std::uint64_t next_task_;
    std::vector<Node *> named_nodes_;  // nodes that hold kNamed batches
    std::vector<std::thread> threads_;
    unsigned workers_ = 0;        // threads_.size(), which workers may not read while it grows
    unsigned large_readers_ = 0;  // workers on a run of a large directory
    unsigned other_readers_ = 0;  // workers on anything else
    std::size_t unanswered_waits_ = 0;  // see unansweredWaits
};

}  // namespace walk

#endif

// The walk's pipeline: every directory to walk, and every batch of its
// entries, passes through named stages that the writer, worker threads and
// other processes service.
//
// Components:
//   Node      a directory of the walk, in one Node::Stage at a time
//   Batch     a run of a directory's entries, in one Batch::Stage at a time
//   Pipeline  the queue of directories waiting for a reader, the workers, the
//             descriptor budget, and hand-offs to other processes
//   Handoff   a directory, or a run of its entries, given to another process
//
// The walk's one writer reports entries in pre-order (walker.cpp). Workers
// open directories the writer will reach later, relative to their parent's
// descriptor, and read their entries and each entry's status into batches, so
// that on slow storage the writer finds the work done. The writer reads itself
// any directory nobody has started, so it never waits for a reader to begin.
//
// A directory's stages:
//
//            queue                take               open
//   kNew ───────────▶ kQueued ───────────▶ kOpening ──────▶ kReading ──▶ kRead
//    │                │  ▲  │                                 │  ▲
//    │ claim          │  │  │ hand off              cap       │  │ resume
//    ▼                │  │  └──────────────▶ kRemote          ▼  │
//   kWriter ◀─────────┘  └──────────────────────────── kHandedBack
//    │        claim (no reader yet)                          │
//    │                                                        │ the writer reads on
//    └─────────────────────────────▶ kRead ◀───────────────────┘
//
// kRemote: another process walks the whole directory; its lines take the
// directory's place. A directory the writer will never reach is abandoned,
// whatever its stage, and freed once nobody services it.
//
// A batch's stages:
//
//   kFilling ──▶ kReady        a reader reads the status of its entries
//   kNamed ──▶ kFilling        names only, read ahead in a large directory;
//     │                        the writer reads their status when it gets there
//     └──▶ kRemote             or another process lists them, with their subtrees
//
// All mutable node and batch state is guarded by one lock, which is taken once
// per batch of entries, never per entry.
#ifndef FILEINFO_PIPELINE_H
#define FILEINFO_PIPELINE_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fileinfo/handoff.h"

namespace walk {

struct Node;

// Directory entries are read in chunks; directories deep down get smaller
// chunks, so a walk to the path limit stays small.
constexpr std::size_t kShallowChunk = 32768;
constexpr std::size_t kDeepChunk = 4096;
constexpr std::size_t kShallowLevels = 64;

// One record of a getdents64 chunk, read without assuming the chunk's alignment.
struct DirRecord {
    const char *name;
    unsigned char type;  // d_type
    std::size_t next;    // offset of the record after it
};

inline DirRecord recordAt(const char *chunk, std::size_t offset) {
    const char *record = chunk + offset;
    unsigned short record_len = 0;
    std::memcpy(&record_len, record + offsetof(struct dirent64, d_reclen), sizeof record_len);
    return {record + offsetof(struct dirent64, d_name),
            static_cast<unsigned char>(record[offsetof(struct dirent64, d_type)]),
            offset + record_len};
}

// Whether an entry of this d_type may be a directory: file systems that do not
// fill d_type give DT_UNKNOWN.
inline bool mayBeDirectory(unsigned char type) {
    return type == DT_DIR || type == DT_UNKNOWN;
}

// How a directory is opened: an operand as opendir would (a link in its path
// is followed), an entry never through a link.
int openFlags(bool operand);

// Reads the next chunk of fd's entries: the bytes read, 0 at the end, or -1
// with error set. An interrupted read is tried again a few times, so that a
// file system that interrupts every read cannot hold the walk in a loop.
ssize_t readEntries(int fd, char *chunk, std::size_t size, int &error);

// One entry as read: its status, or why that could not be read.
struct Entry {
    struct stat st;
    std::uint32_t name_offset;
    std::uint32_t name_length;
    int error;    // 0: st holds the entry's status
    Node *child;  // the subdirectory to walk next, when the walk enters it
};

// A run of a directory's entries, in listing order.
struct Batch {
    enum class Stage {
        kFilling,  // a reader reads their status; entries[0, visible) are done
        kReady,    // every entry's status is read
        kNamed,    // names only: nobody reads their status yet
        kRemote,   // another process lists them; their lines come from task
    };

    Stage stage = Stage::kFilling;
    std::vector<Entry> entries;        // made when the status is to be read
    std::string names;                 // each ended by a NUL
    std::vector<unsigned char> types;  // d_type of each entry
    std::size_t visible = 0;
    std::uint64_t task = 0;  // kRemote

    std::size_t size() const { return types.size(); }
    std::string_view name(const Entry &e) const {
        return {names.data() + e.name_offset, e.name_length};
    }
    void addName(std::string_view name, unsigned char type);
    // The entries of the names, their status still to read.
    void makeEntries();
};

// A directory of the walk.
struct Node {
    enum class Stage {
        kNew,         // nobody reads it yet: the writer opens it when it gets there
        kQueued,      // waits in the queue for a worker (opened already when resumed)
        kOpening,     // a worker opens it
        kReading,     // a worker reads its entries into batches
        kHandedBack,  // a worker read up to the cap: the writer reads on from fd
        kRead,        // nothing is left to read from fd
        kWriter,      // the writer opened it and reads it itself
        kRemote,      // another process walks it whole; its lines come from task
    };

    Node(Node *parent_node, std::string_view entry_name, std::size_t path_length, bool is_root,
         bool trailing_slash);

    // Where an entry's "/" goes: "/" itself joins its entries as "/x".
    std::size_t joinLength() const { return root ? 0 : dir_len; }
    // The path length of the subdirectory name_length long.
    std::size_t childLength(std::size_t name_length) const {
        return (slash_ended ? dir_len : joinLength() + 1) + name_length;
    }

    Node *const parent;         // null for the operand
    const std::string name;     // in the parent's listing; the whole path for the operand
    const std::size_t dir_len;  // length of the directory's path
    const bool root;            // the path is "/"
    const bool slash_ended;     // the path ends in "/" (an operand like "d//")
    ino_t listed_ino = 0;       // as the parent's listing read it
    off_t listed_size = 0;
    std::size_t operand = 0;  // the operand: which of the command line's it is
    // Written by whoever opens it, before it leaves kOpening; read-only after.
    dev_t dev = 0;
    ino_t ino = 0;

    // Guarded by the lock.
    Stage stage = Stage::kNew;
    bool abandoned = false;  // the writer will never reach it
    bool opened = false;     // its parent no longer keeps a descriptor for it
    int fd = -1;
    int open_error = 0;
    const Node *same_as = nullptr;  // the ancestor it is, when it is one
    int read_error = 0;             // a worker's read failed: the listing ended early
    unsigned unopened_children = 0;
    unsigned pins = 0;  // readers using fd besides its own reader
    std::deque<std::unique_ptr<Batch>> batches;
    std::size_t buffered = 0;  // entries in batches with their status read
    std::size_t named = 0;     // entries in kNamed batches
    std::size_t listed = 0;    // entries read from fd by workers, in all
    unsigned fillers = 0;      // workers reading the status of a run of its names
    std::uint64_t task = 0;    // kRemote
    Node *queue_prev = nullptr;
    Node *queue_next = nullptr;
};

// The directories waiting for a reader, the workers, the descriptor budget,
// and what other processes take.
class Pipeline {
  public:
    // workers may be 0: the writer then reads everything itself. Tasks this
    // pipeline hands off are numbered from first_task on.
    Pipeline(unsigned workers, bool recurse, std::uint64_t first_task = 1);
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    bool workers() const { return !threads_.empty(); }
    std::size_t fdBudget() const { return fd_budget_; }
    std::size_t openCount() const { return open_count_.load(std::memory_order_relaxed); }

    // Other processes may take work: large directories are read ahead as
    // names too, so that runs of their entries can be handed off. cancel is
    // told of a handed-off task whose lines the walk will never want.
    void acceptHandoffs(std::function<void(std::uint64_t)> cancel);
    bool handsOff() const { return handing_off_.load(std::memory_order_relaxed); }
    // Work for another process: a run of names of a large directory, else a
    // directory in the queue, whole. Runs of the directories with the paths in
    // avoid come last: the process's host reads them already. Nothing when
    // the pipeline has none to spare.
    std::optional<Handoff> handOff(const std::vector<std::string> &avoid = {});
    // How many parts handOff could give now: runs of names and queued directories.
    std::size_t spare();
    // Gives node, opened already, a run of names to list: a task's work.
    void addRun(Node *node, const std::string &names, const std::vector<unsigned char> &types);

    // A new child of parent, not yet opened by anyone, to be queued; listed is
    // its status as the parent's listing read it.
    Node *newChild(Node *parent, std::string_view name, const struct stat &listed);
    // A new child of parent that the writer opens and reads itself.
    Node *newWriterChild(Node *parent, std::string_view name, const struct stat &listed);
    // Hands children to the workers, the first to be taken first.
    void queue(Node *const *children, std::size_t count);
    // Gives node, opened already, to a worker to read, ahead of everything queued.
    void queueOpened(Node *node);

    // What the writer finds when it reaches a child: it opens and reads it
    // itself, reads what a worker opened, reads itself what was opened
    // already, or another process walks it.
    enum class Start { kWriterOpens, kWorkerReads, kWriterReads, kRemote };
    // With wait_for_worker, a child still in the queue is left there until a
    // worker has read some of it (nothing is waited for without workers).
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
    // that nobody took. Null when the node has no more entries from a worker;
    // handed_back then says whether the writer reads on from fd, and task,
    // when not 0, that another process lists the next run of entries (call
    // again for the rest).
    Batch *nextBatch(Node *node, std::size_t &index, std::size_t &limit, bool &handed_back,
                     std::uint64_t &task);
    bool handedBack(Node *node);
    // Why a worker's reading of node ended before its end, or 0.
    int readError(Node *node);

    // The writer has read every entry of node from fd.
    void readToEnd(Node *node);
    // Takes node's descriptor away from it, so that the writer can read what
    // is left and close it; -1 when a worker is using it. Children not yet
    // opened are then left for the writer, which reopens node by its path.
    int detach(Node *node);
    // Forgets nodes the writer will never reach, and what was read ahead below them.
    void abandon(Node *const *nodes, std::size_t count);
    // Forgets the entries of node from index in its front batch on: the writer
    // will not reach them.
    void dropRemaining(Node *node, std::size_t index);
    // The writer is done with node: waits for workers to let go of it, closes
    // its descriptor and frees it.
    void finish(Node *node);

  private:
    // openat with flags, then fstat; counts the descriptor. -1 with errno set.
    int openAndStat(int dir, const char *name, int flags, struct stat &st);
    void work();
    Node *takeWork(std::unique_lock<std::mutex> &lock, Batch *&run);
    Batch *nextRun(Node *&node);
    Node::Stage readNode(Node *node, std::vector<char> &chunk);
    bool readChunk(Node *node, std::vector<char> &chunk, std::size_t got);
    void takeToFill(Node *node, Batch &batch);
    void fill(Node *node, Batch &batch);
    bool readNames(Node *node, std::vector<char> &chunk, std::size_t got);
    Node *statEntry(Node *node, Batch &batch, Entry &entry);
    void queueLocked(Node *const *children, std::size_t count);
    void pushQueued(Node *node);
    void wakeWorkers(std::size_t count);
    void unlinkQueued(Node *node);
    void childOpened(Node *parent);
    void maybeClose(Node *node);
    void maybeResume(Node *node);
    void release(Node *node);
    void free(Node *node);
    void unpin(Node *parent);
    void dropBatch(Node *node);
    void forgetBatch(Node *node, Batch &batch, std::size_t from);
    void wakeWriter(const Node *node);
    std::optional<Handoff> handOffNames(const std::vector<std::string> &avoid);
    std::string pathOf(const Node *dir) const;
    std::optional<Handoff> handOffNode();
    Handoff describe(const Node *dir) const;

    const bool recurse_;
    std::size_t fd_budget_;
    std::size_t worker_fd_limit_;
    std::atomic<std::size_t> open_count_{0};

    std::mutex mutex_;
    std::condition_variable work_ready_;    // workers wait here
    std::condition_variable writer_ready_;  // the writer waits here
    const Node *writer_waits_for_ = nullptr;
    Node *queue_head_ = nullptr;
    Node *queue_tail_ = nullptr;
    std::size_t buffered_ = 0;  // entries read ahead and not yet taken by the writer
    bool stopping_ = false;
    std::function<void(std::uint64_t)> cancel_;  // set when other processes take work
    std::atomic<bool> handing_off_{false};
    std::uint64_t next_task_;
    std::vector<Node *> named_nodes_;  // nodes that hold kNamed batches
    std::vector<std::thread> threads_;
};

}  // namespace walk

#endif

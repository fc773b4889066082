// Reading directories ahead of the walk, on worker threads.
//
// The walk's one writer emits entries in pre-order. Workers take directories
// the writer will reach later, open them relative to their parent's descriptor,
// read them and read each entry's status into bounded buffers, so that on slow
// storage the writer finds the work done. The writer reads itself any directory
// no worker has started, so it never waits for a worker to begin; it waits only
// for one that is reading the directory it needs.
//
// Every directory to walk is a Node. All mutable node state is guarded by one
// lock, which is taken once per batch of entries, never per entry.
#ifndef FILEINFO_READ_AHEAD_H
#define FILEINFO_READ_AHEAD_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
            static_cast<unsigned char>(record[offsetof(struct dirent64, d_type)]), offset + record_len};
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

// The entries of one chunk of a directory, in listing order. A worker fills
// them; the writer may read entries[0, visible) while the rest is filled.
struct Batch {
    std::vector<Entry> entries;
    std::string names;
    std::size_t visible = 0;  // guarded by the lock

    std::string_view name(const Entry &e) const { return {names.data() + e.name_offset, e.name_length}; }
};

// A directory of the walk.
struct Node {
    Node(Node *parent_node, std::string_view entry_name, std::size_t path_length, bool is_root,
         bool trailing_slash);

    // Where an entry's "/" goes: "/" itself joins its entries as "/x".
    std::size_t joinLength() const { return root ? 0 : dir_len; }
    // The path length of the subdirectory name_length long.
    std::size_t childLength(std::size_t name_length) const {
        return (slash_ended ? dir_len : joinLength() + 1) + name_length;
    }

    Node *const parent;        // null for an operand
    const std::string name;    // in the parent's listing
    const std::size_t dir_len;  // length of the directory's path
    const bool root;           // the path is "/"
    const bool slash_ended;    // the path ends in "/" (an operand like "d//")
    // Written by whoever opens it, before `opened` is set; read-only after.
    dev_t dev = 0;
    ino_t ino = 0;

    // Guarded by the lock.
    enum class Reader { kNone, kWorker, kWriter };
    Reader reader = Reader::kNone;
    bool queued = false;
    bool opened = false;  // the outcome below is known
    int fd = -1;
    int open_error = 0;
    const Node *same_as = nullptr;  // the ancestor it is, when it is one
    bool worker_busy = false;       // a worker is opening or reading it
    bool complete = false;          // no entry is left to read from fd
    int read_error = 0;             // a worker's read failed: the listing ended early
    bool handed_back = false;       // a worker stopped early: the writer reads on from fd
    bool abandoned = false;         // the writer will never reach it
    unsigned unopened_children = 0;
    unsigned pins = 0;              // children being opened relative to fd
    std::deque<std::unique_ptr<Batch>> batches;
    std::size_t buffered = 0;       // entries in batches
    Node *queue_prev = nullptr;
    Node *queue_next = nullptr;
};

// The directories queued for reading, the workers, and the descriptor budget.
class ReadAhead {
  public:
    // workers may be 0: the writer then reads everything itself.
    ReadAhead(unsigned workers, bool recurse);
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    bool workers() const { return !threads_.empty(); }
    std::size_t fdBudget() const { return fd_budget_; }
    std::size_t openCount() const { return open_count_.load(std::memory_order_relaxed); }

    // A new child of parent, not yet opened by anyone, to be queued.
    Node *newChild(Node *parent, std::string_view name);
    // A new child of parent that the writer opens and reads itself.
    Node *newWriterChild(Node *parent, std::string_view name);
    // Hands children to the workers, the first to be taken first.
    void queue(Node *const *children, std::size_t count);

    // What the writer finds when it reaches a child.
    enum class Start { kWriterOpens, kOpened };
    Start claim(Node *child);
    // Opens child relative to its parent's descriptor, which must be open, and
    // records the outcome. When the process is out of descriptors: false, or
    // with last_try set that failure as the outcome.
    bool open(Node *child, bool last_try);
    // Opens an operand's directory, or reopens node by its path, checking that
    // it is still the directory it was; -1 with errno set on failure.
    int openPath(const char *path, bool operand, struct stat &st);
    void closeFd(int fd);
    // Records a node's descriptor, opened by the writer.
    void adopt(Node *node, int fd, const struct stat &st);

    // The next batch with entries the writer has not seen: sets index and
    // limit to the range to read. Null when the node has no more entries from
    // a worker; handed_back then says whether the writer reads on from fd.
    Batch *nextBatch(Node *node, std::size_t &index, std::size_t &limit, bool &handed_back);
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

    std::mutex &mutex() { return mutex_; }

  private:
    void work();
    Node *takeWork(std::unique_lock<std::mutex> &lock);
    void readNode(Node *node, std::vector<char> &chunk);
    bool readChunk(Node *node, std::vector<char> &chunk, std::size_t got);
    Node *statEntry(Node *node, Batch &batch, Entry &entry);
    void queueLocked(Node *const *children, std::size_t count);
    void wakeWorkers(std::size_t count);
    void unlinkQueued(Node *node);
    void childOpened(Node *parent);
    void maybeClose(Node *node);
    void release(Node *node);
    void free(Node *node);
    void unpin(Node *parent);
    void dropBatch(Node *node);
    void wakeWriter(const Node *node);

    const bool recurse_;
    std::size_t fd_budget_;
    std::size_t worker_fd_limit_;
    std::atomic<std::size_t> open_count_{0};

    std::mutex mutex_;
    std::condition_variable work_ready_;    // workers wait here
    std::condition_variable writer_ready_;  // the writer waits here
    const Node *writer_waits_for_ = nullptr;
    Node *queue_head_ = nullptr;
    std::size_t buffered_ = 0;  // entries read ahead and not yet taken by the writer
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace walk

#endif

// What the walk's pipeline moves between its stages: directories (Node) and
// runs of their entries (Batch). Every field marked "guarded" is read and
// written under the pipeline's one lock.
//
// A directory's stages, and who moves it from one to the next:
//
//            queue              take                open
//   kNew ─────────▶ kQueued ─────────▶ kOpening ──────────▶ kReading ───▶ kRead
//    │               │   │                                    │   ▲      (its end)
//    │ claim   claim │   │ hand off                       cap │   │ take
//    ▼               │   └─────────▶ kRemote                  ▼   │
//   kWriter ◀────────┘                                  kPaused ──▶ kResumable
//    ▲                                                      │  resume   │
//    └──────────────────────────────────────────────────────┴───────────┘
//         the writer has taken every batch: it reads on from the descriptor
//
//   kNew        nobody reads it; the writer opens it when it gets there.
//   kQueued     waits in the queue for a worker to open it.
//   kOpening    a worker opens it, relative to its parent's descriptor.
//   kReading    a worker reads its entries into batches. Only this worker
//               adds batches or reads the descriptor.
//   kPaused     a worker stopped before its end (a cap was reached): the
//               descriptor stands right after the entries in its batches.
//   kResumable  paused, and back in the queue, where a worker takes it to
//               read on (only where other processes take runs of names).
//   kRead       nothing more is read from the descriptor.
//   kWriter     the writer reads it itself; it holds no batches.
//   kRemote     another process walks it whole; its lines come from task.
//
// One rule says what a paused directory means, wherever it is met: its
// batches come first, then whoever takes it next (the writer once it has
// taken the batches, or a worker resuming) reads on from the descriptor.
//
// A directory the writer will never reach is abandoned, whatever its stage,
// and freed by whoever lets go of it last. A directory that is not abandoned
// has every ancestor alive.
//
// A batch's stages:
//
//   kNamed ──take──▶ kFilling ──▶ kReady
//     │
//     └──hand off──▶ kRemote
//
//   kNamed    names only: nobody reads their status yet.
//   kFilling  a reader (worker or writer) reads their status;
//             entries[0, visible) are done.
//   kReady    every entry's status is read.
//   kRemote   another process lists these entries, with their subtrees.
//
// Where a part of the walk (a run of names, a queued directory) stands in the
// stream is known from the places of the entries on the way down: each node
// knows its entry's place in its parent's listing, each batch the place of
// its first entry. Places only order the work; they never change the stream.
#ifndef FILEINFO_WALK_NODE_H
#define FILEINFO_WALK_NODE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileinfo/name_set.h"

namespace walk {

struct Node;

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
    enum class Stage { kFilling, kReady, kNamed, kRemote };

    Stage stage = Stage::kFilling;
    std::vector<Entry> entries;        // made when the status is to be read
    std::string names;                 // each ended by a NUL
    std::vector<unsigned char> types;  // d_type of each entry
    std::size_t visible = 0;
    std::uint64_t task = 0;    // kRemote
    std::size_t charged = 0;   // bytes counted against the read-ahead budget
    std::size_t first = 0;     // the place of its first entry in the directory's listing

    std::size_t size() const { return types.size(); }
    // The bytes it holds, as the read-ahead budget counts them: what is
    // allocated, not what is used, as a run of names grows by doubling.
    std::size_t bytes() const {
        return names.capacity() + types.capacity() + entries.capacity() * sizeof(Entry);
    }
    void addName(std::string_view name, unsigned char type);
    // The entries of the names, their status still to read.
    void makeEntries();
};

struct Node {
    enum class Stage {
        kNew,
        kQueued,
        kOpening,
        kReading,
        kPaused,
        kResumable,
        kRead,
        kWriter,
        kRemote,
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
    std::size_t place = 0;      // of its entry in the parent's listing, in order
    std::size_t operand = 0;  // which of the command line's operands it is
    // Names a stream that goes on where another stopped holds already: they
    // are left out of the listing. Set before anyone else sees the node.
    const NameSet *written = nullptr;
    // Written by whoever opens it, before it leaves kOpening; read-only after.
    dev_t dev = 0;
    ino_t ino = 0;

    // Guarded.
    Stage stage = Stage::kNew;
    bool abandoned = false;  // the writer will never reach it
    bool opened = false;     // its parent no longer keeps a descriptor for it
    int fd = -1;
    int open_error = 0;
    const Node *same_as = nullptr;  // the ancestor it is, when it is one
    int read_error = 0;             // a worker's read failed: the listing ended early
    unsigned unopened_children = 0;
    unsigned pins = 0;  // readers using fd besides the one that holds the node
    std::deque<std::unique_ptr<Batch>> batches;
    std::size_t buffered = 0;  // entries in batches with their status read
    std::size_t named = 0;     // entries in kNamed batches
    std::size_t listed = 0;    // entries read from fd by workers, in all
    std::size_t writer_children = 0;  // subdirectories the writer made, reading it itself
    unsigned fillers = 0;      // workers reading the status of a run of its names
    std::uint64_t task = 0;    // kRemote
    Node *queue_prev = nullptr;
    Node *queue_next = nullptr;
};

// Where a part of the walk begins in the stream: at the entry placed entry in
// dir's listing (a run of dir's names from there, or the subdirectory there,
// whole).
struct StreamPlace {
    const Node *dir;
    std::size_t entry;
};

// Whether the part at a comes before the part at b in the stream. Both
// directories must be alive, with their ancestors. Walks that share no
// directory (tasks of other processes, each from its own top) have no order
// known here: any consistent one is given.
bool comesBefore(StreamPlace a, StreamPlace b);

// Whether the stream holds the entry name of node already.
bool isWritten(const Node &node, const char *name);

// The directories waiting for a worker, kQueued and kResumable, linked
// through the nodes themselves. Workers take from the head.
class NodeQueue {
  public:
    Node *head() const { return head_; }
    Node *tail() const { return tail_; }
    bool empty() const { return head_ == nullptr; }
    void pushFront(Node *node);
    void unlink(Node *node);

  private:
    Node *head_ = nullptr;
    Node *tail_ = nullptr;
};

}  // namespace walk

#endif

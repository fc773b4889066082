// The queue of directories, and the lives of the nodes: what the writer finds
// when it reaches a directory, what it takes, and who frees what.
//
// Invariants kept here:
// - A node is in the queue exactly while it is kQueued or kResumable.
// - Only the worker that holds a node (kOpening, kReading) adds batches to it
//   or reads its descriptor; nobody frees it meanwhile.
// - A paused node (kPaused, kResumable) has its descriptor open, standing right
//   after the entries of its batches, unless the writer detached it; the writer
//   reads on from there only once it has taken every batch (takeOver), and a
//   worker resumes only from the queue.
// - A descriptor is closed once nobody needs it: nothing more is read from it
//   (kRead), no child waits to be opened relative to it, nobody reads the
//   status of entries relative to it (pins), and no run of names waits for it.
#include <algorithm>
#include <chrono>

#include "fileinfo/pipeline.h"

namespace walk {

namespace {

// Whether a worker holds the node: only it may add batches, and its
// descriptor stays open.
bool serviced(Node::Stage stage) {
    return stage == Node::Stage::kOpening || stage == Node::Stage::kReading;
}

bool paused(Node::Stage stage) {
    return stage == Node::Stage::kPaused || stage == Node::Stage::kResumable;
}

// While it lives, under the lock, a writer waits on node: whoever changes
// node wakes the writers. Several writers may share the pipeline, each
// waiting on a node of its own.
class Awaiting {
  public:
    Awaiting(std::vector<const Node *> &awaited, const Node *node) : awaited_(awaited), node_(node) {
        awaited_.push_back(node);
    }
    ~Awaiting() { awaited_.erase(std::find(awaited_.begin(), awaited_.end(), node_)); }
    Awaiting(const Awaiting &) = delete;
    Awaiting &operator=(const Awaiting &) = delete;

  private:
    std::vector<const Node *> &awaited_;
    const Node *node_;
};

}  // namespace

Node *Pipeline::makeChild(Node *parent, std::string_view name, const struct stat &listed,
                          std::size_t place) {
    Node *child = new Node(parent, name, parent->childLength(name.size()), false, false);
    child->listed_ino = listed.st_ino;
    child->listed_size = listed.st_size;
    child->place = place;
    return child;
}

// The writer reads the entries that follow those that workers read, in order:
// its subdirectories are placed after theirs, one after another.
Node *Pipeline::newChild(Node *parent, std::string_view name, const struct stat &listed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return makeChild(parent, name, listed, parent->listed + parent->writer_children++);
}

Node *Pipeline::newWriterChild(Node *parent, std::string_view name, const struct stat &listed) {
    Node *child = newChild(parent, name, listed);
    child->stage = Node::Stage::kWriter;
    const std::lock_guard<std::mutex> lock(mutex_);
    ++parent->unopened_children;
    return child;
}

void Pipeline::queue(Node *const *children, std::size_t count) {
    if (count == 0) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queueLocked(children, count);
    }
    wakeWorkers(count);
}

bool Pipeline::queueOpened(Node *node) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!reads_ahead_) return false;
        enqueue(node, Node::Stage::kResumable);  // paused before its first entry
    }
    wakeWorkers(1);
    return true;
}

// Wakes a worker for each of count new directories: waking all of them for one
// directory would have all but one go back to sleep.
void Pipeline::wakeWorkers(std::size_t count) {
    if (count == 0) return;
    if (count >= threads_.size()) {
        work_ready_.notify_all();
        return;
    }
    for (std::size_t i = 0; i < count; ++i) work_ready_.notify_one();
}

// Pushes the last child first, so that workers take them in listing order.
// Each holds its parent's descriptor open until it is opened.
void Pipeline::queueLocked(Node *const *children, std::size_t count) {
    for (std::size_t i = count; i-- > 0;) {
        Node *child = children[i];
        ++child->parent->unopened_children;
        if (reads_ahead_) enqueue(child, Node::Stage::kQueued);
    }
    // Where other processes take work, a large directory is read first: its
    // runs of names are what they wait for.
    if (!reads_ahead_ || !cancel_) return;
    for (std::size_t i = count; i-- > 0;) {
        Node *child = children[i];
        if (readsHere(*child) && queue_.head() != child) {
            queue_.unlink(child);
            queue_.pushFront(child);
        }
    }
}

// Puts node at the head of the queue, where workers take it first.
void Pipeline::enqueue(Node *node, Node::Stage stage) {
    node->stage = stage;
    queue_.pushFront(node);
}

Pipeline::Start Pipeline::claim(Node *child, bool wait_for_worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    {
        const Awaiting awaiting(awaited_, child);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        for (;;) {
            if (child->stage == Node::Stage::kOpening) {
                writer_ready_.wait(lock);
                continue;
            }
            // A root just given to the workers: one takes it at once, unless
            // none can; then the writer reads it (takeOver, once nextBatch
            // finds no batches).
            const bool root_waits = wait_for_worker && child->stage == Node::Stage::kResumable &&
                                    child->batches.empty() && !ahead_.full();
            // A large directory is better read by a worker, which reads its
            // names ahead in runs that other processes take, than by the
            // writer alone: one takes it from the head of the queue, unless
            // none can. No worker takes anything while the read-ahead is
            // full, which only the writer empties: it does not wait then.
            const bool large_waits = child->stage == Node::Stage::kQueued && !threads_.empty() &&
                                     !ahead_.full() && readsHere(*child);
            if (root_waits || large_waits) {
                if (std::chrono::steady_clock::now() < give_up) {
                    if (large_waits && queue_.head() != child) {
                        queue_.unlink(child);
                        queue_.pushFront(child);
                        work_ready_.notify_one();
                    }
                    writer_ready_.wait_until(lock, give_up);
                    continue;
                }
                ++unanswered_waits_;
            }
            break;
        }
    }
    switch (child->stage) {
        case Node::Stage::kRemote:
            return Start::kRemote;
        case Node::Stage::kQueued:
            queue_.unlink(child);
            [[fallthrough]];
        case Node::Stage::kNew:
        case Node::Stage::kWriter:
            child->stage = Node::Stage::kWriter;
            return Start::kWriterOpens;
        default:
            // Opened by a worker: its batches first, then, if it was paused,
            // the writer reads on (nextBatch).
            return Start::kWorkerReads;
    }
}

Batch *Pipeline::nextBatch(Node *node, std::size_t &index, std::size_t &limit, bool &handed_back,
                           std::uint64_t &task) {
    std::unique_lock<std::mutex> lock(mutex_);
    handed_back = false;
    task = 0;
    for (;;) {
        if (!node->batches.empty()) {
            Batch *batch = node->batches.front().get();
            if (batch->stage == Batch::Stage::kRemote) {
                task = batch->task;
                dropBatch(node);
                return nullptr;
            }
            if (batch->stage == Batch::Stage::kNamed) {
                // Nobody took these names: the writer reads their status.
                takeToFill(node, *batch);
                lock.unlock();
                fill(node, *batch);
                lock.lock();
                unpin(node);
            }
            if (index < batch->visible) {
                limit = batch->visible;
                return batch;
            }
            if (index == batch->entries.size()) {
                dropBatch(node);
                index = 0;
                continue;
            }
        } else if (!serviced(node->stage)) {
            if (paused(node->stage)) {
                takeOver(node);
                handed_back = true;
            }
            return nullptr;
        }
        const Awaiting awaiting(awaited_, node);
        writer_ready_.wait(lock);
    }
}

// The writer reads on from a paused node's descriptor, its batches all taken.
void Pipeline::takeOver(Node *node) {
    if (node->stage == Node::Stage::kResumable) queue_.unlink(node);
    node->stage = Node::Stage::kWriter;
}

bool Pipeline::handedBack(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return paused(node->stage);
}

int Pipeline::readError(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return node->read_error;
}

void Pipeline::readToEnd(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    node->stage = Node::Stage::kRead;
    maybeClose(node);
}

int Pipeline::detach(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A worker reads it or the status of its entries, or runs of its names
    // wait to be read relative to it.
    if (serviced(node->stage) || node->pins > 0 || node->named > 0) return -1;
    if (node->stage == Node::Stage::kResumable) {
        queue_.unlink(node);
        node->stage = Node::Stage::kPaused;  // the writer reads on, from its names
    }
    const int fd = node->fd;
    node->fd = -1;
    return fd;
}

void Pipeline::abandon(Node *const *nodes, std::size_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) release(nodes[i]);
}

void Pipeline::dropRemaining(Node *node, std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (bool front = true; !node->batches.empty(); front = false) {
        forgetBatch(node, *node->batches.front(), front ? index : 0);
        dropBatch(node);
    }
    if (node->stage == Node::Stage::kResumable) queue_.unlink(node);
    node->stage = Node::Stage::kRead;
    maybeClose(node);
}

void Pipeline::finish(Node *node) {
    std::unique_lock<std::mutex> lock(mutex_);
    {
        const Awaiting awaiting(awaited_, node);
        writer_ready_.wait(lock, [&] {
            return !serviced(node->stage) && node->pins == 0 && node->unopened_children == 0;
        });
    }
    if (node->stage == Node::Stage::kQueued || node->stage == Node::Stage::kResumable) {
        queue_.unlink(node);
    }
    node->abandoned = true;  // nothing below it is reached any more
    free(node);
}

// One child fewer waits for parent's descriptor.
void Pipeline::childOpened(Node *parent) {
    --parent->unopened_children;
    maybeClose(parent);
    wakeWriter(parent);
}

// A descriptor nobody needs any more is closed at once, so that the walk holds
// few whatever it has read ahead.
void Pipeline::maybeClose(Node *node) {
    if (node->fd < 0 || node->stage != Node::Stage::kRead || node->unopened_children > 0 ||
        node->pins > 0 || node->named > 0) {
        return;
    }
    closeFd(node->fd);
    node->fd = -1;
}

// Where other processes take runs of names, a directory paused at its cap is
// read on by a worker once enough of it was taken, so that runs of its names
// stay ready for them however large it is.
void Pipeline::maybeResume(Node *node) {
    if (!cancel_ || node->stage != Node::Stage::kPaused || node->fd < 0 || node->abandoned ||
        !reads_ahead_ || ahead_.full() || node->buffered >= limits_.node_entries / 2 ||
        node->named >= limits_.node_names / 2) {
        return;
    }
    enqueue(node, Node::Stage::kResumable);
    work_ready_.notify_one();
}

// Forgets node: it is freed now when nobody uses it, else by whoever lets go
// of it last.
void Pipeline::release(Node *node) {
    node->abandoned = true;
    if (node->stage == Node::Stage::kQueued) {
        queue_.unlink(node);
        node->stage = Node::Stage::kNew;
    } else if (node->stage == Node::Stage::kResumable) {
        queue_.unlink(node);
        node->stage = Node::Stage::kPaused;
    }
    if (node->stage == Node::Stage::kRemote && cancel_) cancel_(node->task);
    if (serviced(node->stage) || node->pins > 0) return;
    free(node);
}

// Frees node and whatever was read ahead below it. Its entries'
// subdirectories were never reached by the writer.
void Pipeline::free(Node *node) {
    while (!node->batches.empty()) {
        forgetBatch(node, *node->batches.front(), 0);
        dropBatch(node);
    }
    named_nodes_.erase(std::remove(named_nodes_.begin(), named_nodes_.end(), node),
                       named_nodes_.end());
    // A child that was never opened no longer holds its living parent open.
    if (!node->opened && node->parent != nullptr && !node->parent->abandoned) {
        childOpened(node->parent);
    }
    if (node->fd >= 0) closeFd(node->fd);
    delete node;
}

// A reader of node's entries' status is done with its descriptor.
void Pipeline::unpin(Node *node) {
    --node->pins;
    if (node->abandoned) {
        if (node->pins == 0 && !serviced(node->stage)) free(node);
        return;
    }
    maybeClose(node);
    wakeWriter(node);
}

// Frees the front batch of node, which the writer has read or forgets.
void Pipeline::dropBatch(Node *node) {
    Batch &batch = *node->batches.front();
    // Runs of names, and runs another process lists, hold no entries read ahead.
    node->buffered -= batch.entries.size();
    if (ahead_.refund(batch)) work_ready_.notify_all();
    node->batches.pop_front();
    maybeResume(node);
}

// Forgets what batch holds from entry from on: the subdirectories made for
// it, the names it still holds, the lines another process writes for it.
void Pipeline::forgetBatch(Node *node, Batch &batch, std::size_t from) {
    switch (batch.stage) {
        case Batch::Stage::kRemote:
            if (cancel_) cancel_(batch.task);
            break;
        case Batch::Stage::kNamed:
            node->named -= batch.size();
            break;
        default:
            for (std::size_t i = from; i < batch.entries.size(); ++i) {
                if (batch.entries[i].child != nullptr) release(batch.entries[i].child);
            }
    }
}

void Pipeline::wakeWriter(const Node *node) {
    if (std::find(awaited_.begin(), awaited_.end(), node) != awaited_.end()) {
        writer_ready_.notify_all();
    }
}

}  // namespace walk

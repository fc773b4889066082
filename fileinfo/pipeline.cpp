// The workers, and opening directories within the descriptor budget.
//
// A worker takes, in this order: where other processes take work, a run of
// names of a large directory that no worker here reads (kNamed -> kFilling);
// a directory paused in the queue, to read on (kResumable -> kReading); the
// queue's head, to open when a descriptor can be had (kQueued -> kOpening ->
// kReading); else the first run of names in the stream that nobody reads.
// While the read-ahead budget is full it takes nothing.
//
// A large directory's lookups go one at a time on a host, and every host
// takes its share of them: the scan ends no sooner than the slowest share.
// Here, that share waits behind the host's other requests when the workers
// fill its request slots, so while a worker reads a run of it, at most half
// the workers, less that one, take other work.
#include "fileinfo/pipeline.h"
#include "fileinfo/request_meter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace walk {

Pipeline::Pipeline(unsigned workers, bool recurse, std::uint64_t first_task, Limits limits,
                   bool outside_readers, const Scope *scope)
    : recurse_(recurse),
      limits_(limits),
      scope_(scope),
      ahead_(limits.read_ahead_bytes),
      next_task_(first_task) {
    // Workers only pay when there are subdirectories to read ahead, and need
    // descriptors of their own.
    if (!recurse || !fds_.sharedWithWorkers()) {
        workers = 0;
        outside_readers = false;
    }
    reads_ahead_ = workers > 0 || outside_readers;
    workers_ = workers;  // before any worker reads it
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

Pipeline::~Pipeline() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &t : threads_) t.join();
}

std::size_t Pipeline::readAheadBytes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ahead_.held();
}

std::size_t Pipeline::unansweredWaits() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return unanswered_waits_;
}

bool Pipeline::serviceOne() {
    std::unique_lock<std::mutex> lock(mutex_);
    const Work work = takeWork(lock, false);
    if (work.node == nullptr) return false;
    std::vector<char> chunk(limits_.chunk_bytes);
    doWork(lock, work, chunk);
    doneWork(work);
    return true;
}

// A worker's life: take work, do it, repeat until the walk is over.
void Pipeline::work() {
    std::vector<char> chunk(limits_.chunk_bytes);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const Work work = takeWork(lock, true);
        if (work.node == nullptr) return;
        doWork(lock, work, chunk);
        doneWork(work);
    }
}

// The next piece of work, taken; with wait, waits for one. Nothing once the
// walk is over, or without wait when there is none now.
Pipeline::Work Pipeline::takeWork(std::unique_lock<std::mutex> &lock, bool wait) {
    for (;;) {
        if (stopping_) return {};
        if (!ahead_.full()) {
            Work run = cancel_ ? nextRun(true) : Work{};
            run.large = run.node != nullptr;
            if (!run.large) {
                // A large directory at the queue's head is what the others
                // wait for: a worker held back still opens it.
                const bool room = roomBesideLargeRuns();
                if (room || largeQueuedFirst()) {
                    if (Node *node = takeQueued()) {
                        ++other_readers_;
                        return {node, nullptr};
                    }
                }
                if (room) run = nextRun(false);
            }
            if (run.node != nullptr) {
                takeToFill(run.node, *run.run);
                ++run.node->fillers;
                ++(run.large ? large_readers_ : other_readers_);
                return run;
            }
        }
        if (!wait) return {};
        work_ready_.wait(lock);
    }
}

// Whether a worker may take other work than a large directory's run.
bool Pipeline::roomBesideLargeRuns() const {
    return large_readers_ == 0 || other_readers_ + 1 < std::max(workers_ / 2, 2u);
}

// Whether the queue's head is a large directory still to open.
bool Pipeline::largeQueuedFirst() const {
    const Node *head = queue_.head();
    return head != nullptr && head->stage == Node::Stage::kQueued && readsHere(*head);
}

// Under lock, once work is done: workers held back by a large directory's
// run may go once no worker reads one.
void Pipeline::doneWork(const Work &work) {
    if (!work.large) {
        --other_readers_;
    } else if (--large_readers_ == 0) {
        work_ready_.notify_all();
    }
}

// Takes the queue's head when a worker can read it: a paused directory at
// once, a directory to open once a descriptor is had for it. Null when it
// cannot.
Node *Pipeline::takeQueued() {
    for (;;) {
        Node *node = queue_.head();
        if (node == nullptr) return nullptr;
        if (node->stage == Node::Stage::kResumable) {
            queue_.unlink(node);
            node->stage = Node::Stage::kReading;  // read on after its batches
            wakeWriter(node);
            return node;
        }
        if (node->parent->fd < 0 || node->parent->abandoned) {
            // Its parent's descriptor was given up: only the writer can reopen
            // it. Or the writer will never reach it.
            queue_.unlink(node);
            node->stage = Node::Stage::kNew;
            wakeWriter(node);
            continue;
        }
        if (!fds_.takeForWorker()) return nullptr;
        queue_.unlink(node);
        node->stage = Node::Stage::kOpening;
        ++node->parent->pins;  // its descriptor stays open while the child is opened
        wakeWriter(node);      // a writer that waits for a worker to take it
        return node;
    }
}

// Does work, taken under lock; the lock is let go meanwhile.
void Pipeline::doWork(std::unique_lock<std::mutex> &lock, Work work, std::vector<char> &chunk) {
    Node *node = work.node;
    if (work.run != nullptr) {
        lock.unlock();
        fill(node, *work.run);
        lock.lock();
        --node->fillers;
        unpin(node);
        return;
    }
    if (node->stage == Node::Stage::kOpening) {
        lock.unlock();
        const bool opened = openChild(node, false, true);
        lock.lock();
        unpin(node->parent);
        if (!opened) {
            // Out of descriptors: the writer opens it when it gets there.
            node->stage = Node::Stage::kNew;
            wakeWriter(node);
            return;
        }
    }
    // Until it is settled here the node stays the worker's, so that nobody
    // frees it meanwhile.
    Node::Stage settled = Node::Stage::kRead;
    if (node->fd >= 0 && !node->abandoned) {
        lock.unlock();
        settled = readNode(node, chunk);
        lock.lock();
    }
    node->stage = settled;
    if (node->abandoned) {
        if (node->pins == 0) free(node);
        return;
    }
    maybeClose(node);
    wakeWriter(node);
}

bool Pipeline::open(Node *child, bool last_try) {
    return openChild(child, last_try, false);
}

// Opens child relative to its parent, with a descriptor taken already when
// reserved, and records the outcome.
bool Pipeline::openChild(Node *child, bool last_try, bool reserved) {
    int parent_fd = -1;
    {
        // The parent's descriptor stays open while a child waits for it.
        const std::lock_guard<std::mutex> lock(mutex_);
        parent_fd = child->parent->fd;
    }
    struct stat st {};
    const int fd = openAndStat(parent_fd, child->name.c_str(), openFlags(false), st, reserved);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !last_try) return false;
    const int error = fd < 0 ? errno : 0;
    if (error == 0) {
        child->dev = st.st_dev;
        child->ino = st.st_ino;
    }

    const std::lock_guard<std::mutex> lock(mutex_);
    // A directory that is its own ancestor (a bind mount below itself) would
    // repeat the tree down to the path limit.
    const Node *same = error == 0 ? ancestorSameAs(child, st) : nullptr;
    const bool keep = fd >= 0 && same == nullptr;
    if (fd >= 0 && !keep) closeFd(fd);
    child->fd = keep ? fd : -1;
    child->open_error = error;
    child->same_as = same;
    child->opened = true;
    // The worker that opened it holds it until it is done with it, whatever
    // the outcome.
    if (child->stage == Node::Stage::kOpening) child->stage = Node::Stage::kReading;
    childOpened(child->parent);
    wakeWriter(child);
    return true;
}

// The ancestor of child that st names, if any. Under the lock: only the
// ancestors of a directory that is not abandoned are sure to be alive, and
// what an abandoned one is does not matter.
const Node *Pipeline::ancestorSameAs(const Node *child, const struct stat &st) const {
    if (child->abandoned || child->parent->abandoned) return nullptr;
    for (const Node *a = child->parent; a != nullptr; a = a->parent) {
        if (a->ino == st.st_ino && a->dev == st.st_dev) return a;
    }
    return nullptr;
}

int Pipeline::openPath(const char *path, bool operand, struct stat &st) {
    return openAndStat(AT_FDCWD, path, openFlags(operand), st, false);
}

int Pipeline::openBelow(int dir, const char *name, struct stat &st) {
    return openAndStat(dir, name, openFlags(false), st, false);
}

// openat with flags, then fstat, with a descriptor of the budget (taken
// already when reserved). -1 with errno set, the descriptor given back.
int Pipeline::openAndStat(int dir, const char *name, int flags, struct stat &st, bool reserved) {
    if (!reserved) fds_.take();
    const MeteredRequest request;
    const int fd = openat(dir, name, flags);
    if (fd < 0) {
        const int error = errno;
        giveFd();
        errno = error;
        return -1;
    }
    if (fstat(fd, &st) == 0) return fd;
    const int error = errno;
    closeFd(fd);
    errno = error;
    return -1;
}

void Pipeline::closeFd(int fd) {
    close(fd);
    giveFd();
}

// A worker may wait for a descriptor only once the workers hold their share.
void Pipeline::giveFd() {
    if (fds_.give() && !threads_.empty()) work_ready_.notify_one();
}

void Pipeline::adopt(Node *node, int fd, const struct stat &st) {
    const std::lock_guard<std::mutex> lock(mutex_);
    node->fd = fd;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    node->opened = true;
}

}  // namespace walk

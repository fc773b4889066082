#include "fileinfo/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pathrules/path_rules.h"

namespace walk {

namespace {

// Entries read ahead and not yet written, in all and in one directory. Beyond
// the first, workers start no new directory; beyond the second, a worker hands
// the rest of its directory to the writer. Together they bound the memory of
// the walk whatever the shape of the tree.
constexpr std::size_t kBufferedCap = 65536;
constexpr std::size_t kNodeCap = 4096;
// A worker shows the writer its entries this many at a time.
constexpr std::size_t kPublishEvery = 64;

// The descriptors the walk may hold, from RLIMIT_NOFILE; standard streams and a
// few spare descriptors stay outside it.
std::size_t descriptorBudget() {
    struct rlimit limit {};
    rlim_t soft = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        soft = limit.rlim_cur;
    }
    const rlim_t reserve = 8;
    return soft > reserve + 2 ? static_cast<std::size_t>(soft - reserve) : 2;
}

}  // namespace

int openFlags(bool operand) {
    // The operand is opened as opendir opens it: a link in its path is followed.
    return operand ? O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK
                   : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
}

ssize_t readEntries(int fd, char *chunk, std::size_t size, int &error) {
    constexpr int kInterruptedTries = 16;
    for (int tries = 1;; ++tries) {
        const ssize_t got = getdents64(fd, chunk, size);
        if (got >= 0) return got;
        if (errno != EINTR || tries == kInterruptedTries) {
            error = errno;
            return -1;
        }
    }
}

Node::Node(Node *parent_node, std::string_view entry_name, std::size_t path_length, bool is_root,
           bool trailing_slash)
    : parent(parent_node),
      name(entry_name),
      dir_len(path_length),
      root(is_root),
      slash_ended(trailing_slash) {}

ReadAhead::ReadAhead(unsigned workers, bool recurse)
    : recurse_(recurse), fd_budget_(descriptorBudget()), worker_fd_limit_(fd_budget_ / 2) {
    // Workers only pay when there are subdirectories to read ahead, and need
    // descriptors of their own.
    if (!recurse || worker_fd_limit_ < 2) workers = 0;
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &t : threads_) t.join();
}

Node *ReadAhead::newChild(Node *parent, std::string_view name) {
    return new Node(parent, name, parent->childLength(name.size()), false, false);
}

Node *ReadAhead::newWriterChild(Node *parent, std::string_view name) {
    Node *child = newChild(parent, name);
    child->reader = Node::Reader::kWriter;
    const std::lock_guard<std::mutex> lock(mutex_);
    ++parent->unopened_children;
    return child;
}

void ReadAhead::queue(Node *const *children, std::size_t count) {
    if (count == 0) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queueLocked(children, count);
    }
    wakeWorkers(count);
}

// Wakes a worker for each of count new directories: waking all of them for one
// directory would have all but one go back to sleep.
void ReadAhead::wakeWorkers(std::size_t count) {
    if (count == 0) return;
    if (count >= threads_.size()) {
        work_ready_.notify_all();
        return;
    }
    for (std::size_t i = 0; i < count; ++i) work_ready_.notify_one();
}

// Pushes the last child first, so that workers take them in listing order.
void ReadAhead::queueLocked(Node *const *children, std::size_t count) {
    for (std::size_t i = count; i-- > 0;) {
        Node *child = children[i];
        ++child->parent->unopened_children;
        if (threads_.empty()) continue;
        child->queued = true;
        child->queue_next = queue_head_;
        if (queue_head_ != nullptr) queue_head_->queue_prev = child;
        queue_head_ = child;
    }
}

void ReadAhead::unlinkQueued(Node *node) {
    if (node->queue_prev != nullptr) node->queue_prev->queue_next = node->queue_next;
    if (node->queue_next != nullptr) node->queue_next->queue_prev = node->queue_prev;
    if (queue_head_ == node) queue_head_ = node->queue_next;
    node->queue_prev = node->queue_next = nullptr;
    node->queued = false;
}

ReadAhead::Start ReadAhead::claim(Node *child) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (child->queued) unlinkQueued(child);
    if (child->reader == Node::Reader::kWorker) {
        writer_waits_for_ = child;
        writer_ready_.wait(lock, [&] { return child->opened || child->reader != Node::Reader::kWorker; });
        writer_waits_for_ = nullptr;
        if (child->opened) return Start::kOpened;
    }
    child->reader = Node::Reader::kWriter;
    return Start::kWriterOpens;
}

bool ReadAhead::open(Node *child, bool last_try) {
    const int fd = openat(child->parent->fd, child->name.c_str(), openFlags(false));
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !last_try) return false;
    int error = fd < 0 ? errno : 0;
    struct stat st {};
    if (fd >= 0) {
        open_count_.fetch_add(1, std::memory_order_relaxed);
        if (fstat(fd, &st) != 0) error = errno;
    }
    const Node *same = nullptr;
    if (error == 0) {
        child->dev = st.st_dev;
        child->ino = st.st_ino;
        // A directory that is its own ancestor (a bind mount below itself)
        // would repeat the tree down to the path limit.
        for (const Node *a = child->parent; a != nullptr && same == nullptr; a = a->parent) {
            if (a->ino == st.st_ino && a->dev == st.st_dev) same = a;
        }
    }
    const bool keep = fd >= 0 && error == 0 && same == nullptr;
    if (fd >= 0 && !keep) closeFd(fd);

    const std::lock_guard<std::mutex> lock(mutex_);
    child->fd = keep ? fd : -1;
    child->open_error = error;
    child->same_as = same;
    child->opened = true;
    childOpened(child->parent);
    wakeWriter(child);
    return true;
}

int ReadAhead::openPath(const char *path, bool operand, struct stat &st) {
    const int fd = openat(AT_FDCWD, path, openFlags(operand));
    if (fd < 0) return -1;
    open_count_.fetch_add(1, std::memory_order_relaxed);
    if (fstat(fd, &st) == 0) return fd;
    const int error = errno;
    closeFd(fd);
    errno = error;
    return -1;
}

void ReadAhead::closeFd(int fd) {
    close(fd);
    // A worker may wait for a descriptor only once the workers hold their share.
    if (open_count_.fetch_sub(1, std::memory_order_relaxed) == worker_fd_limit_ && !threads_.empty()) {
        work_ready_.notify_one();
    }
}

void ReadAhead::adopt(Node *node, int fd, const struct stat &st) {
    const std::lock_guard<std::mutex> lock(mutex_);
    node->fd = fd;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    node->opened = true;
}

// One child fewer waits for node's descriptor.
void ReadAhead::childOpened(Node *parent) {
    --parent->unopened_children;
    maybeClose(parent);
    wakeWriter(parent);
}

// A descriptor nobody needs any more is closed at once, so that the walk holds
// few whatever it has read ahead.
void ReadAhead::maybeClose(Node *node) {
    if (node->fd < 0 || !node->complete || node->unopened_children > 0 || node->pins > 0 ||
        node->worker_busy) {
        return;
    }
    closeFd(node->fd);
    node->fd = -1;
}

void ReadAhead::wakeWriter(const Node *node) {
    if (writer_waits_for_ == node) writer_ready_.notify_one();
}

Batch *ReadAhead::nextBatch(Node *node, std::size_t &index, std::size_t &limit, bool &handed_back) {
    std::unique_lock<std::mutex> lock(mutex_);
    handed_back = false;
    for (;;) {
        if (!node->batches.empty()) {
            Batch *batch = node->batches.front().get();
            if (index < batch->visible) {
                limit = batch->visible;
                return batch;
            }
            if (index == batch->entries.size()) {
                dropBatch(node);
                index = 0;
                continue;
            }
        } else if (!node->worker_busy) {
            handed_back = node->handed_back;
            return nullptr;
        }
        writer_waits_for_ = node;
        writer_ready_.wait(lock);
        writer_waits_for_ = nullptr;
    }
}

// Frees the front batch of node, which the writer has read.
void ReadAhead::dropBatch(Node *node) {
    const std::size_t size = node->batches.front()->entries.size();
    node->batches.pop_front();
    node->buffered -= size;
    const bool was_full = buffered_ >= kBufferedCap;
    buffered_ -= size;
    if (was_full && buffered_ < kBufferedCap) work_ready_.notify_all();
}

bool ReadAhead::handedBack(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return node->handed_back;
}

int ReadAhead::readError(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return node->read_error;
}

void ReadAhead::readToEnd(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    node->complete = true;
    maybeClose(node);
}

int ReadAhead::detach(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (node->worker_busy || node->pins > 0) return -1;
    const int fd = node->fd;
    node->fd = -1;
    return fd;
}

void ReadAhead::abandon(Node *const *nodes, std::size_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) release(nodes[i]);
}

void ReadAhead::dropRemaining(Node *node, std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (bool front = true; !node->batches.empty(); front = false) {
        const auto &entries = node->batches.front()->entries;
        for (std::size_t i = front ? index : 0; i < entries.size(); ++i) {
            if (entries[i].child != nullptr) release(entries[i].child);
        }
        dropBatch(node);
    }
    node->complete = true;
    maybeClose(node);
}

// Forgets node: it is freed now when nobody uses it, else by whoever lets go
// of it last.
void ReadAhead::release(Node *node) {
    node->abandoned = true;
    if (node->queued) unlinkQueued(node);
    if (node->worker_busy || node->pins > 0) return;
    free(node);
}

// Frees node and whatever was read ahead below it. Its entries' subdirectories
// were never reached by the writer.
void ReadAhead::free(Node *node) {
    while (!node->batches.empty()) {
        for (const Entry &entry : node->batches.front()->entries) {
            if (entry.child != nullptr) release(entry.child);
        }
        dropBatch(node);
    }
    // A child that was never opened no longer holds its living parent open.
    if (!node->opened && node->parent != nullptr && !node->parent->abandoned) {
        childOpened(node->parent);
    }
    if (node->fd >= 0) closeFd(node->fd);
    delete node;
}

void ReadAhead::finish(Node *node) {
    std::unique_lock<std::mutex> lock(mutex_);
    writer_waits_for_ = node;
    writer_ready_.wait(lock, [&] {
        return !node->worker_busy && node->pins == 0 && node->unopened_children == 0;
    });
    writer_waits_for_ = nullptr;
    node->abandoned = true;  // nothing below it is reached any more
    free(node);
}

// A worker's life: take a queued directory, open it, read it, repeat.
void ReadAhead::work() {
    std::vector<char> chunk(kShallowChunk);
    std::unique_lock<std::mutex> lock(mutex_);
    while (Node *node = takeWork(lock)) {
        lock.unlock();
        const bool opened = open(node, false);
        lock.lock();
        unpin(node->parent);
        if (!opened) {
            // Out of descriptors: the writer opens it when it gets there.
            node->worker_busy = false;
            node->reader = Node::Reader::kNone;
            wakeWriter(node);
            continue;
        }
        if (node->fd >= 0 && !node->abandoned) {
            lock.unlock();
            readNode(node, chunk);
            lock.lock();
        } else {
            node->complete = true;
        }
        node->worker_busy = false;
        if (node->abandoned) {
            if (node->pins == 0) free(node);
            continue;
        }
        maybeClose(node);
        wakeWriter(node);
    }
}

// A child of parent has been opened relative to its descriptor.
void ReadAhead::unpin(Node *parent) {
    --parent->pins;
    if (parent->abandoned) {
        if (parent->pins == 0 && !parent->worker_busy) free(parent);
        return;
    }
    maybeClose(parent);
    wakeWriter(parent);
}

// The next directory a worker should read, or null when the walk is over.
Node *ReadAhead::takeWork(std::unique_lock<std::mutex> &lock) {
    for (;;) {
        work_ready_.wait(lock, [&] {
            return stopping_ || (queue_head_ != nullptr && buffered_ < kBufferedCap &&
                                 openCount() < worker_fd_limit_);
        });
        if (stopping_) return nullptr;
        Node *node = queue_head_;
        unlinkQueued(node);
        // Its parent's descriptor was given up: only the writer can reopen
        // it. Or the writer will never reach it.
        if (node->parent->fd < 0 || node->parent->abandoned) continue;
        node->reader = Node::Reader::kWorker;
        node->worker_busy = true;
        ++node->parent->pins;
        return node;
    }
}

// Reads node's entries and their status, chunk by chunk, until its end or
// until the read-ahead has enough; the writer then reads on from node's
// descriptor itself.
void ReadAhead::readNode(Node *node, std::vector<char> &chunk) {
    for (;;) {
        int error = 0;
        const ssize_t got = readEntries(node->fd, chunk.data(), chunk.size(), error);
        // The entries read so far stand; a failed read is reported where they end.
        if (got <= 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            node->complete = true;
            if (got < 0) node->read_error = error;
            return;
        }
        if (!readChunk(node, chunk, static_cast<std::size_t>(got))) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (node->abandoned) return;
        if (node->buffered >= kNodeCap) {
            node->handed_back = true;
            return;
        }
    }
}

// Turns one chunk of directory records into a batch: first the status of the
// entries that may be directories, so that their subdirectories are queued
// for other workers at once, then the others in order, shown to the writer a
// few at a time. False when node has been abandoned meanwhile.
bool ReadAhead::readChunk(Node *node, std::vector<char> &chunk, std::size_t got) {
    auto batch = std::make_unique<Batch>();
    std::vector<unsigned char> types;
    for (std::size_t pos = 0; pos < got;) {
        const DirRecord record = recordAt(chunk.data(), pos);
        pos = record.next;
        const char *name = record.name;
        if (pathrules::isDotOrDotDot(name)) continue;
        const std::size_t len = std::strlen(name);
        Entry entry{};
        entry.name_offset = static_cast<std::uint32_t>(batch->names.size());
        entry.name_length = static_cast<std::uint32_t>(len);
        batch->names.append(name, len + 1);
        batch->entries.push_back(entry);
        types.push_back(record.type);
    }
    if (batch->entries.empty()) return true;

    // The subdirectories are queued together, the first on top, so that workers
    // take them in the order the writer will need them.
    std::vector<Node *> children;
    if (recurse_) {
        for (std::size_t i = 0; i < batch->entries.size(); ++i) {
            if (!mayBeDirectory(types[i])) continue;
            Entry &entry = batch->entries[i];
            entry.child = statEntry(node, *batch, entry);
            if (entry.child != nullptr) children.push_back(entry.child);
        }
    }
    Batch *shown = batch.get();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (node->abandoned) {
            for (Node *child : children) delete child;  // never known to anyone
            return false;
        }
        node->buffered += shown->entries.size();
        buffered_ += shown->entries.size();
        node->batches.push_back(std::move(batch));
        queueLocked(children.data(), children.size());
    }
    wakeWorkers(children.size());

    // Once the last entry is shown, the writer may free the batch at any time.
    const std::size_t count = shown->entries.size();
    std::size_t stat_since_shown = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!recurse_ || !mayBeDirectory(types[i])) {
            Entry &entry = shown->entries[i];
            // A directory that was not typed as one (a race) is still walked.
            Node *child = statEntry(node, *shown, entry);
            if (child != nullptr) {
                const std::lock_guard<std::mutex> lock(mutex_);
                entry.child = child;
                queueLocked(&child, 1);
            }
            ++stat_since_shown;
        }
        if (stat_since_shown >= kPublishEvery || i + 1 == count) {
            const std::lock_guard<std::mutex> lock(mutex_);
            shown->visible = i + 1;
            stat_since_shown = 0;
            wakeWriter(node);
        }
    }
    return true;
}

// Reads entry's status relative to node's descriptor, as the walk always
// does; the subdirectory to enter when it is one and the walk recurses.
Node *ReadAhead::statEntry(Node *node, Batch &batch, Entry &entry) {
    if (node->joinLength() + 1 + entry.name_length > pathrules::kLongestPath) {
        entry.error = ENAMETOOLONG;
        return nullptr;
    }
    const char *name = batch.names.data() + entry.name_offset;
    if (fstatat(node->fd, name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.error = errno;
        return nullptr;
    }
    if (!recurse_ || !S_ISDIR(entry.st.st_mode)) return nullptr;
    return newChild(node, {name, entry.name_length});
}

}  // namespace walk

#include "fileinfo/pipeline.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
// When other processes take work, a worker reads the entries of a directory
// past the first kStatFirst as names only, up to kNamesCap of them ahead of the
// writer, in runs of about kRunNames that another process may take whole: on
// a shared file system the lookups in one directory go one at a time on each
// host, so only other hosts can make a large directory go faster.
constexpr std::size_t kStatFirst = 128;
constexpr std::size_t kNamesCap = 65536;
constexpr std::size_t kRunNames = 1024;

// Descriptors the process holds besides standard input, output and error:
// none in treescan, MPI's own in a rank of treescan-mpi.
rlim_t heldDescriptors() {
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) return 0;
    rlim_t held = 0;
    while (const dirent *entry = readdir(fds)) held += entry->d_name[0] != '.';
    closedir(fds);
    // The listing's own descriptor and the three standard streams.
    return held > 4 ? held - 4 : 0;
}

// The descriptors the walk may hold, from RLIMIT_NOFILE; standard streams,
// what the process holds already and a few spare descriptors stay outside it.
std::size_t descriptorBudget() {
    struct rlimit limit {};
    rlim_t soft = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        soft = limit.rlim_cur;
    }
    const rlim_t reserve = 8 + heldDescriptors();
    return soft > reserve + 2 ? static_cast<std::size_t>(soft - reserve) : 2;
}

// Whether a worker holds the node: only it may change the node's batches at
// their end, and its descriptor stays open.
bool serviced(Node::Stage stage) {
    return stage == Node::Stage::kOpening || stage == Node::Stage::kReading;
}

// The path of the child name of a directory whose path is parent_path.
std::string childPath(const std::string &parent_path, const Node &parent, const std::string &name) {
    if (parent.root) return "/" + name;
    if (parent.slash_ended) return parent_path + name;
    return parent_path + "/" + name;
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

void Batch::addName(std::string_view entry_name, unsigned char type) {
    names.append(entry_name);
    names.push_back('\0');
    types.push_back(type);
}

void Batch::makeEntries() {
    entries.resize(types.size());
    std::size_t offset = 0;
    for (Entry &entry : entries) {
        entry = Entry{};
        const std::size_t length = std::strlen(names.data() + offset);
        entry.name_offset = static_cast<std::uint32_t>(offset);
        entry.name_length = static_cast<std::uint32_t>(length);
        offset += length + 1;
    }
}

Node::Node(Node *parent_node, std::string_view entry_name, std::size_t path_length, bool is_root,
           bool trailing_slash)
    : parent(parent_node),
      name(entry_name),
      dir_len(path_length),
      root(is_root),
      slash_ended(trailing_slash) {}

Pipeline::Pipeline(unsigned workers, bool recurse, std::uint64_t first_task)
    : recurse_(recurse),
      fd_budget_(descriptorBudget()),
      worker_fd_limit_(fd_budget_ / 2),
      next_task_(first_task) {
    // Workers only pay when there are subdirectories to read ahead, and need
    // descriptors of their own.
    if (!recurse || worker_fd_limit_ < 2) workers = 0;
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

void Pipeline::acceptHandoffs(std::function<void(std::uint64_t)> cancel) {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = std::move(cancel);
    handing_off_ = true;
}

void Pipeline::addRun(Node *node, const std::string &names,
                      const std::vector<unsigned char> &types) {
    auto run = std::make_unique<Batch>();
    run->stage = Batch::Stage::kNamed;
    run->names = names;
    run->types = types;
    const std::lock_guard<std::mutex> lock(mutex_);
    node->named += run->size();
    node->batches.push_back(std::move(run));
    node->stage = Node::Stage::kRead;  // nothing else of it is read here
}

Node *Pipeline::newChild(Node *parent, std::string_view name, const struct stat &listed) {
    Node *child = new Node(parent, name, parent->childLength(name.size()), false, false);
    child->listed_ino = listed.st_ino;
    child->listed_size = listed.st_size;
    return child;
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

void Pipeline::queueOpened(Node *node) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (threads_.empty()) return;
        pushQueued(node);
    }
    wakeWorkers(1);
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
void Pipeline::queueLocked(Node *const *children, std::size_t count) {
    for (std::size_t i = count; i-- > 0;) {
        Node *child = children[i];
        ++child->parent->unopened_children;
        if (!threads_.empty()) pushQueued(child);
    }
}

// Puts node at the head of the queue, where workers take it first.
void Pipeline::pushQueued(Node *node) {
    node->stage = Node::Stage::kQueued;
    node->queue_prev = nullptr;
    node->queue_next = queue_head_;
    if (queue_head_ != nullptr) queue_head_->queue_prev = node;
    if (queue_tail_ == nullptr) queue_tail_ = node;
    queue_head_ = node;
}

void Pipeline::unlinkQueued(Node *node) {
    if (node->queue_prev != nullptr) node->queue_prev->queue_next = node->queue_next;
    if (node->queue_next != nullptr) node->queue_next->queue_prev = node->queue_prev;
    if (queue_head_ == node) queue_head_ = node->queue_next;
    if (queue_tail_ == node) queue_tail_ = node->queue_prev;
    node->queue_prev = node->queue_next = nullptr;
}

Pipeline::Start Pipeline::claim(Node *child, bool wait_for_worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    writer_waits_for_ = child;
    // A root just given to the workers: one takes it at once, unless none
    // can; then the writer reads it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (;;) {
        switch (child->stage) {
            case Node::Stage::kRemote:
                writer_waits_for_ = nullptr;
                return Start::kRemote;
            case Node::Stage::kOpening:
                writer_ready_.wait(lock);
                continue;
            case Node::Stage::kQueued:
                if (wait_for_worker && child->fd >= 0 &&
                    writer_ready_.wait_until(lock, give_up) == std::cv_status::no_timeout) {
                    continue;
                }
                if (child->stage != Node::Stage::kQueued) continue;  // taken meanwhile
                unlinkQueued(child);
                break;
            case Node::Stage::kNew:
            case Node::Stage::kWriter:
                break;
            default:
                writer_waits_for_ = nullptr;
                return Start::kWorkerReads;
        }
        writer_waits_for_ = nullptr;
        child->stage = Node::Stage::kWriter;
        return child->fd >= 0 ? Start::kWriterReads : Start::kWriterOpens;
    }
}

bool Pipeline::open(Node *child, bool last_try) {
    struct stat st {};
    const int fd = openBelow(child->parent->fd, child->name.c_str(), st);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !last_try) return false;
    const int error = fd < 0 ? errno : 0;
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
    const bool keep = fd >= 0 && same == nullptr;
    if (fd >= 0 && !keep) closeFd(fd);

    const std::lock_guard<std::mutex> lock(mutex_);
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

int Pipeline::openPath(const char *path, bool operand, struct stat &st) {
    return openAndStat(AT_FDCWD, path, openFlags(operand), st);
}

int Pipeline::openBelow(int dir, const char *name, struct stat &st) {
    return openAndStat(dir, name, openFlags(false), st);
}

int Pipeline::openAndStat(int dir, const char *name, int flags, struct stat &st) {
    const int fd = openat(dir, name, flags);
    if (fd < 0) return -1;
    open_count_.fetch_add(1, std::memory_order_relaxed);
    if (fstat(fd, &st) == 0) return fd;
    const int error = errno;
    closeFd(fd);
    errno = error;
    return -1;
}

void Pipeline::closeFd(int fd) {
    close(fd);
    // A worker may wait for a descriptor only once the workers hold their share.
    if (open_count_.fetch_sub(1, std::memory_order_relaxed) == worker_fd_limit_ &&
        !threads_.empty()) {
        work_ready_.notify_one();
    }
}

void Pipeline::adopt(Node *node, int fd, const struct stat &st) {
    const std::lock_guard<std::mutex> lock(mutex_);
    node->fd = fd;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    node->opened = true;
}

// One child fewer waits for node's descriptor.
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

// A directory whose names were read as far as allowed is read on by a worker
// once the writer has taken enough of them, so that runs of its names stay
// ready for other processes however large it is.
void Pipeline::maybeResume(Node *node) {
    if (!cancel_ || node->stage != Node::Stage::kHandedBack || node->fd < 0 || node->abandoned ||
        node->buffered >= kNodeCap / 2 || node->named >= kNamesCap / 2 || threads_.empty()) {
        return;
    }
    pushQueued(node);
    work_ready_.notify_one();
}

void Pipeline::wakeWriter(const Node *node) {
    if (writer_waits_for_ == node) writer_ready_.notify_one();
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
            // Nothing more comes from a worker: the writer reads on from fd
            // when a worker stopped before the end.
            if (node->stage == Node::Stage::kQueued) unlinkQueued(node);
            if (node->stage == Node::Stage::kQueued || node->stage == Node::Stage::kHandedBack) {
                node->stage = Node::Stage::kWriter;
                handed_back = true;
            }
            return nullptr;
        }
        writer_waits_for_ = node;
        writer_ready_.wait(lock);
        writer_waits_for_ = nullptr;
    }
}

// Frees the front batch of node, which the writer has read.
void Pipeline::dropBatch(Node *node) {
    // Runs of names, and runs another process lists, hold no entries read ahead.
    const std::size_t size = node->batches.front()->entries.size();
    node->batches.pop_front();
    node->buffered -= size;
    const bool was_full = buffered_ >= kBufferedCap;
    buffered_ -= size;
    if (was_full && buffered_ < kBufferedCap) work_ready_.notify_all();
    maybeResume(node);
}

bool Pipeline::handedBack(Node *node) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return node->stage == Node::Stage::kHandedBack ||
           (node->stage == Node::Stage::kQueued && node->fd >= 0);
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
    if (serviced(node->stage) || node->pins > 0) return -1;
    if (node->stage == Node::Stage::kQueued) {
        // Opened and waiting to be read on: the writer reads on instead.
        unlinkQueued(node);
        node->stage = Node::Stage::kHandedBack;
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
    if (node->stage == Node::Stage::kQueued) unlinkQueued(node);
    node->stage = Node::Stage::kRead;
    maybeClose(node);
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

// Forgets node: it is freed now when nobody uses it, else by whoever lets go
// of it last.
void Pipeline::release(Node *node) {
    node->abandoned = true;
    if (node->stage == Node::Stage::kQueued) {
        unlinkQueued(node);
        node->stage = Node::Stage::kNew;
    }
    if (node->stage == Node::Stage::kRemote && cancel_) cancel_(node->task);
    if (serviced(node->stage) || node->pins > 0) return;
    free(node);
}

// Frees node and whatever was read ahead below it. Its entries' subdirectories
// were never reached by the writer.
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

void Pipeline::finish(Node *node) {
    std::unique_lock<std::mutex> lock(mutex_);
    writer_waits_for_ = node;
    writer_ready_.wait(lock, [&] {
        return !serviced(node->stage) && node->pins == 0 && node->unopened_children == 0;
    });
    writer_waits_for_ = nullptr;
    if (node->stage == Node::Stage::kQueued) unlinkQueued(node);
    node->abandoned = true;  // nothing below it is reached any more
    free(node);
}

// A worker's life: take a queued directory, open it unless it is open, read
// it, repeat.
void Pipeline::work() {
    std::vector<char> chunk(kShallowChunk);
    std::unique_lock<std::mutex> lock(mutex_);
    Batch *run = nullptr;
    while (Node *node = takeWork(lock, run)) {
        if (run != nullptr) {
            // A run of names of a large directory, ahead of the writer.
            lock.unlock();
            fill(node, *run);
            lock.lock();
            --node->fillers;
            unpin(node);
            continue;
        }
        if (node->stage == Node::Stage::kOpening) {
            lock.unlock();
            const bool opened = open(node, false);
            lock.lock();
            unpin(node->parent);
            if (!opened) {
                // Out of descriptors: the writer opens it when it gets there.
                node->stage = Node::Stage::kNew;
                wakeWriter(node);
                continue;
            }
        }
        // Until it is settled here the node stays the worker's, so that
        // nobody frees it meanwhile.
        Node::Stage settled = Node::Stage::kRead;
        if (node->fd >= 0 && !node->abandoned) {
            lock.unlock();
            settled = readNode(node, chunk);
            lock.lock();
        }
        node->stage = settled;
        if (node->abandoned) {
            if (node->pins == 0) free(node);
            continue;
        }
        maybeClose(node);
        wakeWriter(node);
    }
}

// A child of parent has been opened relative to its descriptor.
void Pipeline::unpin(Node *parent) {
    --parent->pins;
    if (parent->abandoned) {
        if (parent->pins == 0 && !serviced(parent->stage)) free(parent);
        return;
    }
    maybeClose(parent);
    wakeWriter(parent);
}

// The next directory a worker should read, or null when the walk is over;
// when there is none, the node of the next run of names to read the status
// of, run being set to it.
Node *Pipeline::takeWork(std::unique_lock<std::mutex> &lock, Batch *&run) {
    for (;;) {
        Node *named = nullptr;
        work_ready_.wait(lock, [&] {
            if (stopping_ || buffered_ >= kBufferedCap) return stopping_;
            if (queue_head_ != nullptr && openCount() < worker_fd_limit_) return true;
            run = nextRun(named);
            return run != nullptr;
        });
        if (stopping_) return nullptr;
        if (queue_head_ == nullptr || openCount() >= worker_fd_limit_) {
            takeToFill(named, *run);
            ++named->fillers;
            return named;
        }
        run = nullptr;
        Node *node = queue_head_;
        unlinkQueued(node);
        if (node->fd >= 0) {
            node->stage = Node::Stage::kReading;  // opened already: read on
        } else if (node->parent->fd < 0 || node->parent->abandoned) {
            // Its parent's descriptor was given up: only the writer can reopen
            // it. Or the writer will never reach it.
            node->stage = Node::Stage::kNew;
            wakeWriter(node);
            continue;
        } else {
            node->stage = Node::Stage::kOpening;
            ++node->parent->pins;
        }
        wakeWriter(node);  // a writer that waits for a worker to take it
        return node;
    }
}

// Reads node's entries and their status, chunk by chunk, until its end or
// until the read-ahead has enough; the writer then reads on from node's
// descriptor itself. Where other processes take work, a large directory's
// names are read further ahead, without their status. The stage the node is
// to take: kRead, or kHandedBack when it stopped early.
Node::Stage Pipeline::readNode(Node *node, std::vector<char> &chunk) {
    bool names_only = false;
    for (;;) {
        int error = 0;
        const ssize_t got = readEntries(node->fd, chunk.data(), chunk.size(), error);
        // The entries read so far stand; a failed read is reported where they end.
        if (got <= 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (got < 0) node->read_error = error;
            return Node::Stage::kRead;
        }
        const std::size_t size = static_cast<std::size_t>(got);
        if (!(names_only ? readNames(node, chunk, size) : readChunk(node, chunk, size))) {
            return Node::Stage::kRead;  // abandoned
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (node->abandoned) return Node::Stage::kRead;
        if (!cancel_) {
            if (node->buffered >= kNodeCap) return Node::Stage::kHandedBack;
            continue;
        }
        names_only = node->listed >= kStatFirst || node->buffered >= kNodeCap;
        if (names_only && node->named >= kNamesCap) return Node::Stage::kHandedBack;
    }
}

// Turns one chunk of directory records into a batch and reads the status of
// its entries. False when node has been abandoned meanwhile.
bool Pipeline::readChunk(Node *node, std::vector<char> &chunk, std::size_t got) {
    auto batch = std::make_unique<Batch>();
    for (std::size_t pos = 0; pos < got;) {
        const DirRecord record = recordAt(chunk.data(), pos);
        pos = record.next;
        if (pathrules::isDotOrDotDot(record.name)) continue;
        batch->addName(record.name, record.type);
    }
    if (batch->size() == 0) return true;
    batch->makeEntries();
    Batch *shown = batch.get();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (node->abandoned) return false;
        node->buffered += shown->size();
        node->listed += shown->size();
        buffered_ += shown->size();
        node->batches.push_back(std::move(batch));
        ++node->pins;  // fd stays open while the entries are read
    }
    fill(node, *shown);
    const std::lock_guard<std::mutex> lock(mutex_);
    unpin(node);
    return true;
}

// The first run of names that no worker reads yet, of the directory with the
// most names waiting that no worker reads runs of: the lookups in one
// directory go one at a time on many file systems.
Batch *Pipeline::nextRun(Node *&node) {
    Node *largest = nullptr;
    for (Node *candidate : named_nodes_) {
        if (candidate->abandoned || candidate->fillers > 0 || candidate->named == 0) continue;
        if (largest == nullptr || candidate->named > largest->named) largest = candidate;
    }
    if (largest == nullptr) return nullptr;
    for (const auto &batch : largest->batches) {
        if (batch->stage != Batch::Stage::kNamed) continue;
        node = largest;
        return batch.get();
    }
    return nullptr;
}

// A reader, the writer or a worker, reads the status of a run of names.
void Pipeline::takeToFill(Node *node, Batch &batch) {
    batch.stage = Batch::Stage::kFilling;
    node->named -= batch.size();
    node->buffered += batch.size();
    buffered_ += batch.size();
    ++node->pins;
    batch.makeEntries();
}

// Reads the status of batch's entries: first of those that may be
// directories, so that their subdirectories are queued for other workers at
// once, then of the others in order, shown to the writer a few at a time.
// The batch is in node's batches already, kFilling, with node pinned by the
// caller; the writer may free it as soon as its last entry is shown.
void Pipeline::fill(Node *node, Batch &batch) {
    const std::size_t count = batch.entries.size();
    if (count == 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        batch.stage = Batch::Stage::kReady;
        return;
    }
    std::vector<Node *> children;
    if (recurse_) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!mayBeDirectory(batch.types[i])) continue;
            Entry &entry = batch.entries[i];
            entry.child = statEntry(node, batch, entry);
            if (entry.child != nullptr) children.push_back(entry.child);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The subdirectories are queued together, the first on top, so that
        // workers take them in the order the writer will need them.
        queueLocked(children.data(), children.size());
    }
    wakeWorkers(children.size());

    std::size_t stat_since_shown = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!recurse_ || !mayBeDirectory(batch.types[i])) {
            Entry &entry = batch.entries[i];
            // A directory that was not typed as one (a race) is still walked.
            Node *child = statEntry(node, batch, entry);
            if (child != nullptr) {
                const std::lock_guard<std::mutex> lock(mutex_);
                entry.child = child;
                queueLocked(&child, 1);
            }
            ++stat_since_shown;
        }
        if (stat_since_shown >= kPublishEvery || i + 1 == count) {
            const std::lock_guard<std::mutex> lock(mutex_);
            batch.visible = i + 1;
            if (i + 1 == count) batch.stage = Batch::Stage::kReady;
            stat_since_shown = 0;
            wakeWriter(node);
        }
    }
}

// Adds a chunk's names to node's runs of names, without their status. False
// when node has been abandoned meanwhile.
bool Pipeline::readNames(Node *node, std::vector<char> &chunk, std::size_t got) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (node->abandoned) return false;
    Batch *run = nullptr;
    if (!node->batches.empty() && node->batches.back()->stage == Batch::Stage::kNamed &&
        node->batches.back()->size() < kRunNames) {
        run = node->batches.back().get();
    }
    for (std::size_t pos = 0; pos < got;) {
        const DirRecord record = recordAt(chunk.data(), pos);
        pos = record.next;
        if (pathrules::isDotOrDotDot(record.name)) continue;
        if (run == nullptr) {
            node->batches.push_back(std::make_unique<Batch>());
            run = node->batches.back().get();
            run->stage = Batch::Stage::kNamed;
        }
        run->addName(record.name, record.type);
        ++node->named;
        ++node->listed;
        if (run->size() >= kRunNames) run = nullptr;
    }
    if (node->named > 0 &&
        std::find(named_nodes_.begin(), named_nodes_.end(), node) == named_nodes_.end()) {
        named_nodes_.push_back(node);
    }
    work_ready_.notify_one();  // an idle worker may read the status of a run
    return true;
}

// Reads entry's status relative to node's descriptor, as the walk always
// does; the subdirectory to enter when it is one and the walk recurses.
Node *Pipeline::statEntry(Node *node, Batch &batch, Entry &entry) {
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
    return newChild(node, {name, entry.name_length}, entry.st);
}

std::optional<Handoff> Pipeline::handOff(const std::vector<std::string> &avoid) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!cancel_ || stopping_) return std::nullopt;
    if (std::optional<Handoff> names = handOffNames(avoid)) return names;
    return handOffNode();
}

std::size_t Pipeline::spare() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t parts = 0;
    for (const Node *node : named_nodes_) {
        for (const auto &batch : node->batches) parts += batch->stage == Batch::Stage::kNamed;
    }
    for (const Node *node = queue_head_; node != nullptr; node = node->queue_next) {
        parts += node->fd < 0 && node->parent != nullptr && !node->parent->abandoned;
    }
    return parts;
}

// The last run of names of the directory with the most names waiting, not
// one in avoid where another will do: the largest directory takes longest,
// and the writer reaches its last run last. The other process's host may be
// reading one already, whose lookups it would only wait behind.
std::optional<Handoff> Pipeline::handOffNames(const std::vector<std::string> &avoid) {
    Node *largest = nullptr;
    bool largest_avoided = false;
    for (Node *node : named_nodes_) {
        if (node->abandoned || node->named == 0) continue;
        const bool avoided =
            !avoid.empty() && std::find(avoid.begin(), avoid.end(), pathOf(node)) != avoid.end();
        if (largest == nullptr || (largest_avoided && !avoided) ||
            (avoided == largest_avoided && node->named > largest->named)) {
            largest = node;
            largest_avoided = avoided;
        }
    }
    if (largest == nullptr) return std::nullopt;
    for (auto it = largest->batches.rbegin(); it != largest->batches.rend(); ++it) {
        Batch &run = **it;
        if (run.stage != Batch::Stage::kNamed) continue;
        Handoff handoff = describe(largest);
        handoff.task = next_task_++;
        handoff.whole = false;
        largest->named -= run.size();
        handoff.names = std::move(run.names);
        handoff.types = std::move(run.types);
        run.entries.clear();
        run.names.clear();
        run.types.clear();
        run.stage = Batch::Stage::kRemote;
        run.task = handoff.task;
        maybeResume(largest);
        return handoff;
    }
    return std::nullopt;
}

// A queued directory, whole: the smallest as its parent listed it, or among
// equals the one that workers would take last. Many file systems give a
// directory the size of its entries; a large one is better kept here, where
// its names are read ahead in runs that every process can take.
std::optional<Handoff> Pipeline::handOffNode() {
    Node *chosen = nullptr;
    for (Node *node = queue_tail_; node != nullptr; node = node->queue_prev) {
        // An opened directory is read on here; one whose parent the writer
        // will never reach is not wanted.
        if (node->fd >= 0 || node->parent == nullptr || node->parent->abandoned) continue;
        if (chosen == nullptr || node->listed_size < chosen->listed_size) chosen = node;
    }
    if (chosen == nullptr) return std::nullopt;
    unlinkQueued(chosen);
    chosen->stage = Node::Stage::kRemote;
    chosen->task = next_task_++;
    chosen->opened = true;
    childOpened(chosen->parent);
    wakeWriter(chosen);
    Handoff handoff = describe(chosen);
    handoff.task = chosen->task;
    return handoff;
}

std::string Pipeline::pathOf(const Node *dir) const {
    return describe(dir).path;
}

// Where dir is: from its operand down, one directory at a time.
Handoff Pipeline::describe(const Node *dir) const {
    std::vector<const Node *> chain;
    for (const Node *n = dir; n != nullptr; n = n->parent) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    Handoff handoff;
    const Node &operand = *chain.front();
    handoff.operand = operand.operand;
    handoff.operand_ino = operand.ino;
    std::string path = operand.name;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const Node &n = *chain[i];
        // The directory itself may not be opened yet: it is as its parent listed it.
        const bool seen_open = n.opened && n.stage != Node::Stage::kRemote;
        handoff.steps.push_back({n.name, seen_open ? n.ino : n.listed_ino});
        path = childPath(path, *chain[i - 1], n.name);
    }
    handoff.path = std::move(path);
    return handoff;
}

}  // namespace walk

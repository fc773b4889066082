// Reading a directory ahead of the writer: a worker reads its entries chunk
// by chunk into batches, and each entry's status, until its end (kRead) or
// until a cap stops it (kPaused): its own share of entries with their status,
// its share of names read ahead where other processes take runs of them, or
// the read-ahead budget of the whole walk. Subdirectories found on the way
// are queued at once, the first on top, for other workers to read.
//
// Invariants kept here:
// - Entries are added to a node's batches in listing order, by the one
//   worker that holds it; the writer sees an entry only once its status is
//   read (entries[0, visible) of a batch).
// - Every batch is charged to the read-ahead budget as it is made or grows,
//   and refunded when it is dropped or handed off (pipeline_claims.cpp,
//   pipeline_handoffs.cpp).
// - Whoever reads the status of entries relative to a node's descriptor pins
//   the node first, so that its descriptor stays open meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "fileinfo/pipeline.h"
#include "pathrules/path_rules.h"

namespace walk {

bool isWritten(const Node &node, const char *name) {
    return node.written != nullptr && node.written->contains(name);
}

// Reads node's entries and their status, chunk by chunk. Where other
// processes take work, the names past a directory's first entries are read
// ahead as runs, without their status, before the status of those first
// entries is read: the runs are what other processes wait for. The stage the
// node is to take: kRead, or kPaused when it stopped early.
Node::Stage Pipeline::readNode(Node *node, std::vector<char> &chunk) {
    Batch *first = nullptr;  // read with status once the names are read
    const Node::Stage stage = readListing(node, chunk, first);
    if (first != nullptr) {
        fill(node, *first);
        const std::lock_guard<std::mutex> lock(mutex_);
        unpin(node);
    }
    return stage;
}

Node::Stage Pipeline::readListing(Node *node, std::vector<char> &chunk, Batch *&first) {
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
        if (!(names_only ? readNames(node, chunk, size) : readChunk(node, chunk, size, first))) {
            return Node::Stage::kRead;  // abandoned
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (node->abandoned) return Node::Stage::kRead;
        if (ahead_.full()) return Node::Stage::kPaused;
        if (!cancel_) {
            if (node->buffered >= limits_.node_entries) return Node::Stage::kPaused;
            continue;
        }
        names_only = node->listed >= limits_.stat_first || node->buffered >= limits_.node_entries;
        if (names_only && node->named >= limits_.node_names) return Node::Stage::kPaused;
    }
}

// Turns one chunk of directory records into a batch and reads the status of
// its entries. Where other processes take work, only the first stat_first
// entries of a directory are read with their status here, and not yet: they
// are left in deferred, pinned, for the caller; the rest of the chunk become
// runs of names at once (a chunk may hold a thousand names). False when node
// has been abandoned meanwhile.
bool Pipeline::readChunk(Node *node, std::vector<char> &chunk, std::size_t got, Batch *&deferred) {
    auto batch = std::make_unique<Batch>();
    std::size_t with_status = SIZE_MAX;
    bool defer = false;
    {
        // Only this worker adds to the listing: the count is its own until it adds.
        const std::lock_guard<std::mutex> lock(mutex_);
        batch->first = node->listed;
        if (cancel_) {
            with_status = limits_.stat_first > node->listed ? limits_.stat_first - node->listed : 0;
            defer = deferred == nullptr;
        }
    }
    std::size_t pos = 0;
    while (pos < got && batch->size() < with_status) {
        const DirRecord record = recordAt(chunk.data(), pos);
        pos = record.next;
        if (pathrules::isDotOrDotDot(record.name) || isWritten(*node, record.name)) continue;
        batch->addName(record.name, record.type);
    }
    batch->makeEntries();
    Batch *shown = batch.get();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (node->abandoned) return false;
        if (shown->size() > 0) {
            node->buffered += shown->size();
            node->listed += shown->size();
            ahead_.charge(*shown);
            node->batches.push_back(std::move(batch));
            ++node->pins;
        }
        if (pos < got) addNames(node, chunk, pos, got);
    }
    if (shown->size() == 0) return true;
    if (defer) {
        deferred = shown;
        return true;
    }
    fill(node, *shown);
    const std::lock_guard<std::mutex> lock(mutex_);
    unpin(node);
    return true;
}

// Adds a chunk's names to node's runs of names, without their status. False
// when node has been abandoned meanwhile.
bool Pipeline::readNames(Node *node, std::vector<char> &chunk, std::size_t got) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (node->abandoned) return false;
    addNames(node, chunk, 0, got);
    return true;
}

// The records of chunk in [from, got) as names of node's runs. Under the lock.
void Pipeline::addNames(Node *node, const std::vector<char> &chunk, std::size_t from,
                        std::size_t got) {
    Batch *run = nullptr;
    if (!node->batches.empty() && node->batches.back()->stage == Batch::Stage::kNamed &&
        node->batches.back()->size() < limits_.run_names) {
        run = node->batches.back().get();
    }
    for (std::size_t pos = from; pos < got;) {
        const DirRecord record = recordAt(chunk.data(), pos);
        pos = record.next;
        if (pathrules::isDotOrDotDot(record.name) || isWritten(*node, record.name)) continue;
        if (run == nullptr) {
            node->batches.push_back(std::make_unique<Batch>());
            run = node->batches.back().get();
            run->stage = Batch::Stage::kNamed;
            run->first = node->listed;
        }
        run->addName(record.name, record.type);
        ++node->named;
        ++node->listed;
        if (run->size() >= limits_.run_names) {
            ahead_.charge(*run);
            run = nullptr;
        }
    }
    if (run != nullptr) ahead_.charge(*run);
    if (node->named > 0 &&
        std::find(named_nodes_.begin(), named_nodes_.end(), node) == named_nodes_.end()) {
        named_nodes_.push_back(node);
    }
    work_ready_.notify_one();  // an idle worker may read the status of a run
}

// The run of names that comes first in the stream, of the directories that
// no worker reads runs of (the lookups in one directory go one at a time on
// many file systems); with large_only, of the large directories alone.
Pipeline::Work Pipeline::nextRun(bool large_only) {
    Work first;
    for (Node *candidate : named_nodes_) {
        if (candidate->abandoned || candidate->fillers > 0 || candidate->named == 0 ||
            (large_only && !readsHere(*candidate))) {
            continue;
        }
        for (const auto &batch : candidate->batches) {
            if (batch->stage != Batch::Stage::kNamed) continue;
            if (first.node == nullptr || comesBefore({candidate, batch->first},
                                                     {first.node, first.run->first})) {
                first = {candidate, batch.get()};
            }
            break;
        }
    }
    return first;
}

// A reader, the writer or a worker, is to read the status of a run of names.
void Pipeline::takeToFill(Node *node, Batch &batch) {
    takeShare(node, batch);
    batch.stage = Batch::Stage::kFilling;
    node->named -= batch.size();
    node->buffered += batch.size();
    ++node->pins;
    batch.makeEntries();
    ahead_.charge(batch);
}

// Reads the status of batch's entries: first of those that may be
// directories, so that their subdirectories are queued for other workers at
// once, then of the others in order, shown to the writer a few at a time.
// The batch is in node's batches already, kFilling, with node pinned by the
// caller; the writer may free it as soon as its last entry is shown.
void Pipeline::fill(Node *node, Batch &batch) {
    const std::size_t count = batch.entries.size();
    int fd = -1;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        fd = node->fd;  // pinned: it stays open
        if (count == 0) {
            batch.stage = Batch::Stage::kReady;
            return;
        }
    }
    std::vector<Node *> children;
    if (recurse_) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!mayBeDirectory(batch.types[i])) continue;
            Entry &entry = batch.entries[i];
            entry.child = statEntry(node, fd, batch, entry);
            if (entry.child != nullptr) children.push_back(entry.child);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queueLocked(children.data(), children.size());
    }
    wakeWorkers(children.size());

    std::size_t stat_since_shown = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!recurse_ || !mayBeDirectory(batch.types[i])) {
            Entry &entry = batch.entries[i];
            // A directory that was not typed as one (a race) is still walked.
            Node *child = statEntry(node, fd, batch, entry);
            if (child != nullptr) {
                const std::lock_guard<std::mutex> lock(mutex_);
                entry.child = child;
                queueLocked(&child, 1);
            }
            ++stat_since_shown;
        }
        if (stat_since_shown >= limits_.publish_every || i + 1 == count) {
            const std::lock_guard<std::mutex> lock(mutex_);
            batch.visible = i + 1;
            if (i + 1 == count) batch.stage = Batch::Stage::kReady;
            stat_since_shown = 0;
            wakeWriter(node);
        }
    }
}

// Reads entry's status relative to node's descriptor fd, as the walk always
// does; the subdirectory to enter when it is one and the walk recurses.
// An entry whose path would be too long is reported as lstat would report
// it; its status only says whether it is a directory the walk cannot enter.
Node *Pipeline::statEntry(Node *node, int fd, Batch &batch, Entry &entry) {
    const char *name = batch.names.data() + entry.name_offset;
    if (readStatus(fd, name, entry.st) != 0) {
        entry.error = errno;
        entry.st = {};
    }
    if (node->joinLength() + 1 + entry.name_length > pathrules::kLongestPath) {
        entry.error = ENAMETOOLONG;
    }
    if (entry.error != 0 || !recurse_ || !S_ISDIR(entry.st.st_mode) ||
        !entersChild(node, name, entry.name_length, entry.st)) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(&entry - batch.entries.data());
    return makeChild(node, {name, entry.name_length}, entry.st, batch.first + index);
}

bool Pipeline::entersChild(Node *dir, const char *name, std::size_t length,
                           const struct stat &st) {
    if (scope_ == nullptr || !scope_->leavesOut()) return true;
    if (scope_->one_file_system && st.st_dev != dir->dev) return false;
    if (scope_->patterns.empty()) return true;
    if (!scope_->patterns.matchesPaths()) {
        return scope_->patterns.match(nullptr, 0, name, length) == nullptr;
    }
    std::string path;
    {
        // Only the ancestors of a directory the writer may still reach are sure to be alive.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (dir->abandoned) return false;
        path = entryPath(*dir, {name, length});
    }
    return scope_->patterns.match(path.c_str(), path.size(), name, length) == nullptr;
}

}  // namespace walk

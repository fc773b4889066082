// The writer's side of the walk: the one thread that reports entries, in
// pre-order. It takes entries from workers that read ahead, or reads a
// directory itself when no worker has started it.
#include "fileinfo/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileinfo/pipeline.h"
#include "fileinfo/walk_scope.h"
#include "pathrules/path_rules.h"

namespace {

using walk::Batch;
using walk::Handoff;
using walk::Node;
using walk::Pipeline;

// Each level adds at least two characters, so no walk is deeper than this.
constexpr std::size_t kMaxLevels = pathrules::kLongestPath / 2 + 2;

// Marks in the names a level keeps after giving up its descriptor: whether the
// entry's status was read early (it waits in Level::early) or is still to read.
constexpr char kReadEarly = 'e';
constexpr char kToRead = '-';

// An operand's directory as the walk names it: "d/" lists as d/x and "d//" as
// d//x, so one trailing slash goes; "/" stays.
struct OperandDir {
    std::size_t len;   // of the name kept
    bool root;         // it is "/"
    bool slash_ended;  // what is kept still ends in "/"
};

OperandDir operandDir(std::string_view path) {
    const bool root = path == "/";
    std::size_t len = path.size();
    if (!root && len > 0 && path[len - 1] == '/') --len;
    return {len, root, !root && len > 0 && path[len - 1] == '/'};
}

// One entry as the writer reports it.
struct Item {
    const char *name = nullptr;
    std::size_t name_len = 0;
    int error = 0;  // 0: st holds the entry's status
    const struct stat *st = nullptr;
    Node *child = nullptr;  // the subdirectory, when one was made for it early
};

// An entry of a chunk the writer read itself, whose status it read early so
// that a worker could start on the subdirectory.
struct Early {
    std::size_t offset;  // of the directory record in the chunk
    int error;
    struct stat st;
    Node *child;
};

// One directory on the current path of the walk.
struct Level {
    Node *node = nullptr;
    // Entries a worker read: [index, limit) of batch.
    walk::Batch *batch = nullptr;
    std::size_t index = 0;
    std::size_t limit = 0;
    // The writer reads the entries from the node's descriptor itself.
    bool self_read = false;
    std::unique_ptr<char[]> chunk;
    std::size_t chunk_size = 0;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool eof = false;
    std::vector<Early> early;
    std::size_t early_next = 0;
    int read_error = 0;            // the writer's read that ended the listing early
    bool failure_reported = false;  // the directory was reported as not listed whole
    // Once the descriptor was given up: the names left, each after its mark,
    // NUL-separated.
    bool parked = false;
    std::string saved;
    std::size_t saved_pos = 0;
    struct stat lazy {};  // the status of the entry being reported, read just now
};

using Why = WalkConsumer::NotEntered::Why;

// Whether a record of level's directory is not an entry to report: "." and
// "..", and the names that a stream the walk goes on with holds already.
bool leftOut(const Level &level, const char *name) {
    return pathrules::isDotOrDotDot(name) || walk::isWritten(*level.node, name);
}

class Walk {
  public:
    Walk(WalkConsumer &consumer, Pipeline &tree, bool recurse, const walk::Scope &scope)
        : consumer_(consumer), tree_(tree), recurse_(recurse), scope_(scope) {
        levels_.reserve(kMaxLevels + 1);
    }

    int run(const char *parent, const char *name, std::size_t operand);
    int resume(const char *name, std::size_t operand, const std::vector<ResumeLevel> &levels);
    // Walks a task of another process; top is its operand's directory, made
    // for it. False when a directory on the way cannot be had.
    bool runTask(const Handoff &task, Node *top, int operand_fd,
                 std::vector<std::unique_ptr<Node>> &above);

  private:
    bool setPath(const char *parent, const char *name, std::size_t &len);
    bool pushOperand(std::size_t len, std::size_t operand, const NameSet *written = nullptr,
                     bool deepest = true);
    bool descend(std::string_view name, const NameSet &written, bool deepest);
    int result() const;
    bool startRoot(Node *node);
    bool runOperandRun(const Handoff &task, const Node &top);
    void reportTaskFailure(const Handoff &task, int err);
    void walk();
    void endLevel(Level &level);
    void reportUnlisted(std::size_t dir_len, std::size_t join_length, bool operand, int err);
    bool nextItem(Level &level, Item &item);
    bool nextFromBatch(Level &level, Item &item);
    bool nextFromDescriptor(Level &level, Item &item);
    void readLazily(Level &level, const char *name, std::size_t len, Item &item);
    bool readChunk(Level &level);
    void readEarly(Level &level);
    const std::string *patternFor(std::size_t entry_len, const Item &item) const;
    void enter(Level &level, const Item &item, const std::string *pattern);
    std::size_t directoryPath(const Node &node, const Item &item);
    void notEntered(std::string_view dir_path, const Item &item,
                    WalkConsumer::NotEntered reason);
    bool openChild(Level &level, Node *child);
    void leave();
    bool reopen(Level &level);
    void dropRemaining(Level &level);
    bool parkOne();
    void park(Level &level, int fd);
    Level &push(Node *node, bool self_read);

    WalkConsumer &consumer_;
    Pipeline &tree_;
    const bool recurse_;
    const walk::Scope &scope_;
    std::vector<Level> levels_;  // reserved once: entries never move
    std::size_t depth_ = 0;      // levels_[0, depth_) are on the current path
    int operand_error_ = 0;      // why the operand's own directory was not listed whole
    char path_[pathrules::kJoinedPathRoom];
};

// The path that names a directory from inside it: the directory's path joined
// with ".", as the walk joins an entry ("/." for the root, "d//." for the
// operand d//). No entry of a walk has such a path.
std::string insidePath(std::string_view dir, std::size_t join_length) {
    std::string inside(dir.substr(0, join_length));
    inside += "/.";
    return inside;
}

int Walk::run(const char *parent, const char *name, std::size_t operand) {
    std::size_t len = 0;
    if (!setPath(parent, name, len) || !pushOperand(len, operand)) return -1;
    walk();
    return result();
}

int Walk::resume(const char *name, std::size_t operand, const std::vector<ResumeLevel> &levels) {
    std::size_t len = 0;
    if (!setPath(nullptr, name, len) ||
        !pushOperand(len, operand, &levels.front().written, levels.size() == 1)) {
        return -1;
    }
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (!descend(levels[i].name, levels[i].written, i + 1 == levels.size())) break;
    }
    walk();
    return result();
}

// 0 once the walk is done; -1 with errno set when the operand's own directory
// was not listed whole.
int Walk::result() const {
    if (operand_error_ == 0) return 0;
    errno = operand_error_;
    return -1;
}

// Joins name to parent, when there is one, into the path buffer; false with
// errno set when that is longer than the system accepts.
bool Walk::setPath(const char *parent, const char *name, std::size_t &len) {
    const std::size_t name_len = std::strlen(name);
    if (parent != nullptr) {
        const std::size_t parent_len = std::strlen(parent);
        const bool slash = parent_len > 0 && parent[parent_len - 1] == '/';
        len = parent_len + (slash ? 0 : 1) + name_len;
        if (len <= pathrules::kLongestPath) {
            std::memcpy(path_, parent, parent_len);
            if (!slash) path_[parent_len] = '/';
            std::memcpy(path_ + len - name_len, name, name_len);
        }
    } else {
        len = name_len;
        if (len <= pathrules::kLongestPath) std::memcpy(path_, name, len);
    }
    if (len > pathrules::kLongestPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    path_[len] = '\0';
    return true;
}

// Opens the directory at path_[0, len) and makes it the first level, which
// leaves out the names written when there are any; the deepest level of a
// walk may go to the workers.
bool Walk::pushOperand(std::size_t len, std::size_t operand, const NameSet *written,
                       bool deepest) {
    const OperandDir named = operandDir({path_, len});
    len = named.len;
    path_[len] = '\0';

    struct stat st {};
    const int fd = tree_.openPath(path_, true, st);
    if (fd < 0) {
        const int err = errno;
        reportUnlisted(len, named.root ? 0 : len, true, err);
        errno = err;
        return false;
    }
    Node *node = new Node(nullptr, {path_, len}, len, named.root, named.slash_ended);
    node->operand = operand;
    node->written = written;
    node->stage = Node::Stage::kWriter;
    tree_.adopt(node, fd, st);
    push(node, !deepest || startRoot(node));
    return true;
}

// Opens the subdirectory name of the current level again, where a walk that
// was cut off had entered it, and makes it the next level, which leaves out
// the names written. False when it cannot be had: that is reported as the walk
// reports it, and the walk goes on above it.
bool Walk::descend(std::string_view name, const NameSet &written, bool deepest) {
    Level &level = levels_[depth_ - 1];
    Node *node = level.node;
    if (node->joinLength() + 1 + name.size() > pathrules::kLongestPath) return false;
    std::size_t len = pathrules::joinName(path_, node->joinLength(), name.data(), name.size());
    // The scan that was cut off wrote its record and had not yet said that it
    // left it out.
    const std::string *pattern =
        scope_.patterns.empty() ? nullptr : scope_.patterns.match(path_, len, name.data(), name.size());
    if (node->slash_ended) {
        std::memmove(path_ + node->dir_len, name.data(), name.size());
        len = node->dir_len + name.size();
        path_[len] = '\0';
    }
    const std::string_view dir_path(path_, len);
    if (pattern != nullptr) {
        consumer_.notEntered(dir_path, insidePath(dir_path, len), {Why::kPattern, *pattern});
        return false;
    }
    Node *child = tree_.newWriterChild(node, name, {});
    tree_.claim(child);  // nobody else knows of it: the writer opens it
    if (!openChild(level, child)) {
        tree_.finish(child);
        return false;
    }
    if (child->same_as != nullptr) {
        consumer_.notEntered(dir_path, insidePath(dir_path, len),
                             {Why::kLoop, {path_, child->same_as->dir_len}});
        tree_.finish(child);
        return false;
    }
    if (child->open_error != 0) {
        consumer_.listingFailed(dir_path, insidePath(dir_path, len), child->open_error);
        tree_.finish(child);
        return false;
    }
    if (scope_.one_file_system && child->dev != node->dev) {
        consumer_.notEntered(dir_path, insidePath(dir_path, len), {Why::kOtherFileSystem, {}});
        tree_.finish(child);
        return false;
    }
    child->written = &written;
    push(child, !deepest || startRoot(child));
    return true;
}

// Where other processes take work, the first directory of a walk is read by a
// worker, which reads a large one's names ahead in runs they can take; else
// the writer reads it itself. Whether the writer does.
bool Walk::startRoot(Node *node) {
    if (!tree_.handsOff() || !tree_.queueOpened(node)) return true;
    tree_.claim(node, true);  // what a worker read of it comes first
    return false;
}

void Walk::walk() {
    while (depth_ > 0) {
        Level &level = levels_[depth_ - 1];
        Item item;
        if (!nextItem(level, item)) {
            endLevel(level);
            continue;
        }
        const std::size_t entry_len =
            pathrules::joinName(path_, level.node->joinLength(), item.name, item.name_len);
        const std::string_view entry(path_, entry_len);
        const std::string_view name(item.name, item.name_len);
        // The status of an entry beyond the path limit is read only to know
        // whether it is a directory that the walk does not enter.
        const bool directory = item.st != nullptr && S_ISDIR(item.st->st_mode) &&
                               (item.error == 0 || item.error == ENAMETOOLONG);
        // A pattern leaves out whatever it names; a directory keeps its line,
        // so that the stream says where the part left out is.
        const std::string *pattern = patternFor(entry_len, item);
        if (pattern != nullptr && !directory) continue;
        if (item.error != 0) {
            consumer_.entryFailed(entry, name, item.error);
        } else {
            consumer_.entry(entry, name, *item.st);
        }
        if (recurse_ && directory) enter(level, item, pattern);
    }
}

// The pattern that leaves out the entry at path_[0, entry_len), or null.
const std::string *Walk::patternFor(std::size_t entry_len, const Item &item) const {
    if (scope_.patterns.empty()) return nullptr;
    return scope_.patterns.match(path_, entry_len, item.name, item.name_len);
}

// Ends level once its last entry is reported: a read that failed before its
// end, the writer's or a worker's, is reported where its entries end.
void Walk::endLevel(Level &level) {
    if (!level.failure_reported) {
        const int err = level.read_error != 0 ? level.read_error : tree_.readError(level.node);
        if (err != 0) {
            const Node &node = *level.node;
            reportUnlisted(node.dir_len, node.joinLength(), node.parent == nullptr, err);
        }
    }
    leave();
}

// Reports that the directory path_[0, dir_len) could not be listed whole:
// it could not be opened, or reading it failed part way.
void Walk::reportUnlisted(std::size_t dir_len, std::size_t join_length, bool operand, int err) {
    const std::string_view dir(path_, dir_len);
    consumer_.listingFailed(dir, insidePath(dir, join_length), err);
    if (operand) operand_error_ = err;
}

// The next entry of level other than "." and "..", with its status, or false
// at its end.
bool Walk::nextItem(Level &level, Item &item) {
    if (!level.self_read) {
        if (nextFromBatch(level, item)) return true;
        if (!level.self_read) return false;
    }
    return nextFromDescriptor(level, item);
}

// An entry a worker read. When the worker handed the rest of the directory
// back, the level goes on reading it itself; a run of entries that another
// process lists is reported where it belongs.
bool Walk::nextFromBatch(Level &level, Item &item) {
    while (level.batch == nullptr || level.index == level.limit) {
        bool handed_back = false;
        std::uint64_t task = 0;
        level.batch = tree_.nextBatch(level.node, level.index, level.limit, handed_back, task);
        if (level.batch != nullptr) break;
        if (task == 0) {
            level.self_read = handed_back;
            return false;
        }
        consumer_.handedOff(task);
    }
    const walk::Entry &entry = level.batch->entries[level.index++];
    item.name = level.batch->names.data() + entry.name_offset;
    item.name_len = entry.name_length;
    item.error = entry.error;
    item.st = &entry.st;
    item.child = entry.child;
    return true;
}

// An entry the writer reads from the directory itself, from the chunk last
// read or, once the descriptor was given up, from the names saved then.
bool Walk::nextFromDescriptor(Level &level, Item &item) {
    for (;;) {
        if (level.parked) {
            if (level.saved_pos >= level.saved.size()) break;
            const char mark = level.saved[level.saved_pos];
            const char *name = level.saved.data() + level.saved_pos + 1;
            const std::size_t len = std::strlen(name);
            level.saved_pos += len + 2;
            if (mark == kReadEarly) {
                const Early &early = level.early[level.early_next++];
                item = {name, len, early.error, &early.st, early.child};
                return true;
            }
            if (level.node->fd < 0 && !reopen(level)) continue;
            readLazily(level, name, len, item);
            return true;
        }
        while (level.pos < level.end) {
            const std::size_t offset = level.pos;
            const walk::DirRecord record = walk::recordAt(level.chunk.get(), offset);
            level.pos = record.next;
            const char *name = record.name;
            if (leftOut(level, name)) continue;
            const std::size_t len = std::strlen(name);
            if (level.early_next < level.early.size() && level.early[level.early_next].offset == offset) {
                const Early &early = level.early[level.early_next++];
                item = {name, len, early.error, &early.st, early.child};
                return true;
            }
            readLazily(level, name, len, item);
            return true;
        }
        if (level.eof || !readChunk(level)) break;
    }
    tree_.readToEnd(level.node);
    return false;
}

// Reads the status of an entry relative to its directory's descriptor. One
// whose path would be too long is reported as lstat would report it; its
// status only says whether it is a directory that the walk cannot enter.
void Walk::readLazily(Level &level, const char *name, std::size_t len, Item &item) {
    item = {name, len, 0, &level.lazy, nullptr};
    const bool too_long = level.node->joinLength() + 1 + len > pathrules::kLongestPath;
    if (walk::readStatus(level.node->fd, name, level.lazy) != 0) {
        item.error = errno;
        level.lazy = {};
    }
    if (too_long) item.error = ENAMETOOLONG;
}

bool Walk::readChunk(Level &level) {
    if (!level.chunk) {
        level.chunk_size = depth_ <= walk::kShallowLevels ? walk::kShallowChunk : walk::kDeepChunk;
        level.chunk.reset(new char[level.chunk_size]);
    }
    const ssize_t n = walk::readEntries(level.node->fd, level.chunk.get(), level.chunk_size,
                                        level.read_error);
    // The entries read so far stand; a failed read is reported where they end.
    if (n <= 0) {
        level.eof = true;
        return false;
    }
    level.pos = 0;
    level.end = static_cast<std::size_t>(n);
    readEarly(level);
    return true;
}

// With workers to hand them to, reads the status of the entries of a fresh
// chunk that may be subdirectories first, and queues those that are: workers
// read them while the writer reports the entries before them. Deep levels
// keep to one status at a time, so a walk to the path limit stays small.
void Walk::readEarly(Level &level) {
    level.early.clear();
    level.early_next = 0;
    if (!tree_.workers() || !recurse_ || depth_ > walk::kShallowLevels) return;
    std::vector<Node *> children;
    for (std::size_t pos = 0; pos < level.end;) {
        const std::size_t offset = pos;
        const walk::DirRecord record = walk::recordAt(level.chunk.get(), offset);
        pos = record.next;
        const char *name = record.name;
        if (!walk::mayBeDirectory(record.type) || leftOut(level, name)) continue;
        const std::size_t len = std::strlen(name);
        if (level.node->joinLength() + 1 + len > pathrules::kLongestPath) continue;
        Early early{offset, 0, {}, nullptr};
        if (walk::readStatus(level.node->fd, name, early.st) != 0) {
            early.error = errno;
        } else if (S_ISDIR(early.st.st_mode) && tree_.entersChild(level.node, name, len, early.st)) {
            early.child = tree_.newChild(level.node, {name, len}, early.st);
            children.push_back(early.child);
        }
        level.early.push_back(early);
    }
    // Together, the first on top, so that workers take them in listing order.
    tree_.queue(children.data(), children.size());
}

// Descends into the directory entry item of the current level, unless the
// scan leaves it out (pattern, when one names it) or it cannot be entered.
void Walk::enter(Level &level, const Item &item, const std::string *pattern) {
    Node *node = level.node;
    const std::size_t len = directoryPath(*node, item);
    const std::string_view dir_path(path_, len);
    if (pattern != nullptr) return notEntered(dir_path, item, {Why::kPattern, *pattern});
    if (scope_.one_file_system && item.st->st_dev != node->dev) {
        return notEntered(dir_path, item, {Why::kOtherFileSystem, {}});
    }
    if (item.error != 0) return notEntered(dir_path, item, {Why::kPathLimit, {}});

    Node *child = item.child;
    if (child == nullptr) child = tree_.newWriterChild(node, {item.name, item.name_len}, *item.st);
    bool self_read = true;
    switch (tree_.claim(child)) {
        case Pipeline::Start::kRemote:
            consumer_.handedOff(child->task);
            tree_.finish(child);
            return;
        case Pipeline::Start::kWriterOpens:
            if (!openChild(level, child)) {
                tree_.finish(child);
                return;
            }
            break;
        case Pipeline::Start::kWorkerReads:
            self_read = false;
            break;
    }
    if (child->same_as != nullptr) {
        consumer_.notEntered(dir_path, insidePath(dir_path, len),
                             {Why::kLoop, {path_, child->same_as->dir_len}});
        tree_.finish(child);
        return;
    }
    if (child->open_error != 0) {
        consumer_.listingFailed(dir_path, insidePath(dir_path, len), child->open_error);
        tree_.finish(child);
        return;
    }
    // Mounted on after its entry was read: what was opened is another file system.
    if (scope_.one_file_system && child->dev != node->dev) {
        consumer_.notEntered(dir_path, insidePath(dir_path, len), {Why::kOtherFileSystem, {}});
        tree_.finish(child);
        return;
    }
    push(child, self_read);
}

// Writes into path_ the path of the subdirectory item of node as the walk
// names it, and returns its length: joined without a second slash when the
// directory's path already ends in one (the operand d// lists d//x, then d/x/y).
std::size_t Walk::directoryPath(const Node &node, const Item &item) {
    if (!node.slash_ended) return node.joinLength() + 1 + item.name_len;
    std::memmove(path_ + node.dir_len, item.name, item.name_len);
    const std::size_t len = node.dir_len + item.name_len;
    path_[len] = '\0';
    return len;
}

// The directory item, whose path is dir_path, is not entered; whatever was
// made for it ahead of the writer is forgotten.
void Walk::notEntered(std::string_view dir_path, const Item &item,
                      WalkConsumer::NotEntered reason) {
    if (item.child != nullptr) {
        Node *child = item.child;
        tree_.abandon(&child, 1);
    }
    consumer_.notEntered(dir_path, insidePath(dir_path, dir_path.size()), reason);
}

// Opens child, which no worker opened, within the descriptor budget. False
// when its directory's own descriptor cannot be had back.
bool Walk::openChild(Level &level, Node *child) {
    if (level.node->fd < 0) {
        const std::size_t len = std::strlen(path_);
        const std::string child_path(path_, len);  // reopen() rewrites the path buffer
        const bool reopened = reopen(level);
        std::memcpy(path_, child_path.data(), len + 1);
        if (!reopened) return false;
    }
    if (tree_.openCount() >= tree_.fdBudget()) parkOne();
    // When the process runs out of descriptors anyway, an ancestor gives up
    // its own and the open is retried.
    bool last_try = false;
    while (!tree_.open(child, last_try)) last_try = !parkOne();
    return true;
}

// Ends the current level and makes its parent current again.
void Walk::leave() {
    Level &level = levels_[--depth_];
    tree_.finish(level.node);
    level.node = nullptr;
    level.batch = nullptr;
}

// Opens the current level's directory again by its path, after its descriptor
// was given up. When it cannot be, or something else stands there now, that
// is reported and nothing more is read there.
bool Walk::reopen(Level &level) {
    Node *node = level.node;
    path_[node->dir_len] = '\0';
    struct stat st {};
    const int fd = tree_.openPath(path_, node->parent == nullptr, st);
    int err = errno;
    if (fd >= 0) {
        if (st.st_dev == node->dev && st.st_ino == node->ino) {
            tree_.adopt(node, fd, st);
            return true;
        }
        tree_.closeFd(fd);
        err = ENOENT;  // what stands there now is another directory
    }
    reportUnlisted(node->dir_len, node->joinLength(), node->parent == nullptr, err);
    level.failure_reported = true;
    dropRemaining(level);
    return false;
}

// Forgets every entry of level not yet reported.
void Walk::dropRemaining(Level &level) {
    std::vector<Node *> children;
    for (std::size_t i = level.early_next; i < level.early.size(); ++i) {
        if (level.early[i].child != nullptr) children.push_back(level.early[i].child);
    }
    tree_.abandon(children.data(), children.size());
    level.early_next = level.early.size();
    level.saved_pos = level.saved.size();
    level.pos = level.end;
    level.eof = true;
    tree_.dropRemaining(level.node, level.batch != nullptr ? level.index : 0);
    level.batch = nullptr;
    level.parked = true;
}

// Gives up the descriptor of the shallowest level above the current one that
// holds one; false when none can.
bool Walk::parkOne() {
    for (std::size_t i = 0; i + 1 < depth_; ++i) {
        const int fd = tree_.detach(levels_[i].node);
        if (fd >= 0) {
            park(levels_[i], fd);
            return true;
        }
    }
    return false;
}

// Reads the names left in level's directory into memory, so that its
// descriptor can be closed; their status is read after the directory is
// reopened.
void Walk::park(Level &level, int fd) {
    if (!level.parked && (level.self_read || tree_.handedBack(level.node))) {
        std::string saved;
        auto keep = [&](const char *name, bool early) {
            saved.push_back(early ? kReadEarly : kToRead);
            saved.append(name, std::strlen(name) + 1);
        };
        std::size_t early_next = level.early_next;
        for (;;) {
            while (level.pos < level.end) {
                const std::size_t offset = level.pos;
                const walk::DirRecord record = walk::recordAt(level.chunk.get(), offset);
                level.pos = record.next;
                const char *name = record.name;
                if (leftOut(level, name)) continue;
                const bool early = early_next < level.early.size() && level.early[early_next].offset == offset;
                if (early) ++early_next;
                keep(name, early);
            }
            if (level.eof) break;
            if (!level.chunk) {
                level.chunk_size = walk::kDeepChunk;
                level.chunk.reset(new char[level.chunk_size]);
            }
            const ssize_t n = walk::readEntries(fd, level.chunk.get(), level.chunk_size,
                                                level.read_error);
            if (n <= 0) break;
            level.pos = 0;
            level.end = static_cast<std::size_t>(n);
        }
        level.saved = std::move(saved);
        level.saved_pos = 0;
        level.parked = true;
        level.eof = true;
        level.chunk.reset();
    }
    tree_.closeFd(fd);
}

// A fresh level on top of the current path; levels are reused, with their
// chunk buffers, from one subtree to the next.
Level &Walk::push(Node *node, bool self_read) {
    if (depth_ == levels_.size()) levels_.emplace_back();
    Level &level = levels_[depth_++];
    level.node = node;
    level.batch = nullptr;
    level.index = level.limit = 0;
    level.self_read = self_read;
    level.pos = level.end = 0;
    level.eof = false;
    level.early.clear();
    level.early_next = 0;
    level.read_error = 0;
    level.failure_reported = false;
    level.parked = false;
    std::string().swap(level.saved);
    level.saved_pos = 0;
    return level;
}

// Opens every directory from the operand down to the task's one, never
// through a link, checks each against what the walk saw, and walks the task
// from there. above holds the operand and the directories on the way, which
// are not walked. False when a directory on the way cannot be had; that is
// reported as the walk reports it.
bool Walk::runTask(const Handoff &task, Node *top, int operand_fd,
                   std::vector<std::unique_ptr<Node>> &above) {
    if (task.steps.empty()) return runOperandRun(task, *top);
    Node *parent = top;
    int parent_fd = operand_fd;
    int fd = -1;
    struct stat st {};
    for (std::size_t i = 0; i < task.steps.size(); ++i) {
        const walk::Step &step = task.steps[i];
        fd = tree_.openBelow(parent_fd, step.name.c_str(), st);
        int err = fd < 0 ? errno : 0;
        if (err == 0 && step.ino != 0 && st.st_ino != step.ino) err = ENOENT;  // another directory now
        if (parent_fd != operand_fd) tree_.closeFd(parent_fd);
        if (err != 0) {
            if (fd >= 0) tree_.closeFd(fd);
            reportTaskFailure(task, err);
            return false;
        }
        if (i + 1 == task.steps.size()) break;
        auto node = std::make_unique<Node>(parent, step.name, parent->childLength(step.name.size()),
                                           false, false);
        node->dev = st.st_dev;
        node->ino = st.st_ino;
        node->opened = true;
        node->stage = Node::Stage::kRead;
        parent = node.get();
        above.push_back(std::move(node));
        parent_fd = fd;
    }
    const std::size_t len = task.path.size();
    std::memcpy(path_, task.path.data(), len);
    path_[len] = '\0';
    Node *dir = new Node(parent, task.steps.back().name, len, false, false);
    dir->listed_ino = task.steps.back().ino;
    tree_.adopt(dir, fd, st);
    if (task.whole) {
        for (const Node *a = parent; a != nullptr; a = a->parent) {
            if (a->dev == st.st_dev && a->ino == st.st_ino) {
                const std::string_view dir_path(path_, len);
                consumer_.notEntered(dir_path, insidePath(dir_path, len),
                                     {Why::kLoop, {path_, a->dir_len}});
                tree_.finish(dir);
                return true;
            }
        }
        dir->stage = Node::Stage::kWriter;
        push(dir, startRoot(dir));
    } else {
        tree_.addRun(dir, task.names, task.types);
        push(dir, false);
    }
    walk();
    return true;
}

// A run of the operand's own entries: the operand is opened again for it.
bool Walk::runOperandRun(const Handoff &task, const Node &top) {
    const std::size_t len = top.dir_len;
    std::memcpy(path_, top.name.data(), len);
    path_[len] = '\0';
    struct stat st {};
    const int fd = tree_.openPath(path_, true, st);
    if (fd < 0) {
        reportTaskFailure(task, errno);
        return false;
    }
    Node *dir = new Node(nullptr, top.name, len, top.root, top.slash_ended);
    dir->operand = top.operand;
    tree_.adopt(dir, fd, st);
    tree_.addRun(dir, task.names, task.types);
    push(dir, false);
    walk();
    return true;
}

// The task's directory could not be had: a whole directory is reported as not
// listed, each entry of a run as not read.
void Walk::reportTaskFailure(const Handoff &task, int err) {
    const std::size_t len = task.path.size();
    std::memcpy(path_, task.path.data(), len);
    const std::string_view dir(path_, len);
    if (task.whole) {
        consumer_.listingFailed(dir, insidePath(dir, len), err);
        return;
    }
    const std::size_t join = task.steps.empty() && len == 1 && path_[0] == '/' ? 0 : len;
    for (std::size_t at = 0; at < task.names.size();) {
        const char *name = task.names.data() + at;
        const std::size_t name_len = std::strlen(name);
        at += name_len + 1;
        const int entry_err = join + 1 + name_len > pathrules::kLongestPath ? ENAMETOOLONG : err;
        const std::size_t entry_len = pathrules::joinName(path_, join, name, name_len);
        if (!scope_.patterns.empty() && scope_.patterns.match(path_, entry_len, name, name_len)) {
            continue;  // left out, whatever it is
        }
        consumer_.entryFailed({path_, entry_len}, {name, name_len}, entry_err);
    }
}

}  // namespace

Walker::Walker(WalkConsumer &consumer, WalkOptions options) : consumer_(consumer), options_(options) {}

Walker::~Walker() {
    closeOperand();
}

walk::Pipeline &Walker::pipeline() {
    if (!pipeline_) {
        const unsigned workers = options_.threads > 1 ? options_.threads - 1 : 0;
        pipeline_ = std::make_unique<Pipeline>(workers, options_.recurse, options_.first_task,
                                               options_.limits, options_.outside_readers,
                                               &scope());
    }
    return *pipeline_;
}

const walk::Scope &Walker::scope() const {
    static const walk::Scope kWhole;
    return options_.scope != nullptr ? *options_.scope : kWhole;
}

int Walker::processDir(const char *parent, const char *name, std::size_t operand) {
    if (name == nullptr) {
        errno = EINVAL;
        return -1;
    }
    Walk walk(consumer_, pipeline(), options_.recurse, scope());
    return walk.run(parent, name, operand);
}

int Walker::resume(const char *name, std::size_t operand, const std::vector<ResumeLevel> &levels) {
    if (name == nullptr || levels.empty()) {
        errno = EINVAL;
        return -1;
    }
    Walk walk(consumer_, pipeline(), options_.recurse, scope());
    return walk.resume(name, operand, levels);
}

Walker::TaskResult Walker::processTask(const Handoff &task, const char *operand) {
    const TaskResult opened = openOperand(task, operand);
    if (opened != TaskResult::kDone) return opened;
    const OperandDir named = operandDir(operand_path_);
    auto top = std::make_unique<Node>(nullptr, operandOpened(), named.len, named.root,
                                      named.slash_ended);
    top->operand = task.operand;
    top->dev = operand_st_.st_dev;
    top->ino = operand_st_.st_ino;
    top->opened = true;
    top->stage = Node::Stage::kRead;
    std::vector<std::unique_ptr<Node>> above;
    Node *const top_node = top.get();
    above.push_back(std::move(top));
    Walk walk(consumer_, pipeline(), options_.recurse, scope());
    // A directory on the way that cannot be had is the tree's failure only
    // while the operand is still there.
    if (!walk.runTask(task, top_node, operand_fd_, above) && !seesOperand()) {
        return TaskResult::kOperandDiffers;
    }
    return TaskResult::kDone;
}

// Opens the operand's directory as the walk opened it, once for the tasks
// that start from it, and checks that it is the one the walk saw.
Walker::TaskResult Walker::openOperand(const Handoff &task, const char *operand) {
    if (operand_fd_ < 0 || operand_ != task.operand || operand_path_ != operand) {
        closeOperand();
        operand_ = task.operand;
        operand_path_ = operand;
        operand_fd_ = pipeline().openPath(std::string(operandOpened()).c_str(), true, operand_st_);
        if (operand_fd_ < 0) return TaskResult::kOperandUnopened;
    }
    if (operand_st_.st_ino != task.operand_ino) return TaskResult::kOperandDiffers;
    return TaskResult::kDone;
}

std::string_view Walker::operandOpened() const {
    return std::string_view(operand_path_).substr(0, operandDir(operand_path_).len);
}

void Walker::closeOperand() {
    if (operand_fd_ >= 0) pipeline_->closeFd(operand_fd_);
    operand_fd_ = -1;
}

bool Walker::seesOperand() {
    if (operand_fd_ < 0) return false;
    struct stat held {};
    struct stat now {};
    const int fd = pipeline().openPath(std::string(operandOpened()).c_str(), true, now);
    if (fd >= 0) pipeline_->closeFd(fd);
    return fstat(operand_fd_, &held) == 0 && fd >= 0 && now.st_dev == operand_st_.st_dev &&
           now.st_ino == operand_st_.st_ino;
}

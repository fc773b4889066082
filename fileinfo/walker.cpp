#include "fileinfo/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileinfo/output_buffer.h"
#include "fileinfo/scan_output.h"
#include "fileinfo/scan_state.h"

namespace {

// The longest path a system call takes. A joined path beyond it is reported,
// never cut and used.
constexpr std::size_t kPathLimit = 4095;
constexpr std::size_t kNameMax = 255;
// Each level adds at least two characters, so no walk is deeper than this.
constexpr std::size_t kMaxLevels = kPathLimit / 2 + 2;

// Directory entries are read in chunks; levels deep down get smaller chunks,
// so a walk to the path limit stays small.
constexpr std::size_t kShallowChunk = 32768;
constexpr std::size_t kDeepChunk = 4096;
constexpr std::size_t kShallowLevels = 64;

constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
// The operand is opened as opendir opens it: a link in its path is followed.
constexpr int kOperandFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

bool isDotOrDotDot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One directory on the current path of the walk.
struct Level {
    int fd = -1;              // -1 while parked
    bool operand = false;     // opened with kOperandFlags
    bool root = false;        // the path is "/": entries join without a separator
    std::size_t dir_len = 0;  // the directory's path is the walk's path[0, dir_len)
    dev_t dev = 0;
    ino_t ino = 0;

    // Entries not yet handled: [pos, end) of the last chunk read.
    std::unique_ptr<char[]> chunk;
    std::size_t chunk_size = 0;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool eof = false;

    // A level whose descriptor was given up reads its remaining names from
    // here, NUL-separated.
    bool parked = false;
    std::string saved;
    std::size_t saved_pos = 0;
};

class Walk {
  public:
    explicit Walk(bool recurse) : recurse_(recurse) {
        levels_.reserve(kMaxLevels + 1);
        struct rlimit limit {};
        rlim_t soft = 1024;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            soft = limit.rlim_cur;
        }
        // Standard streams and a few spare descriptors stay outside the budget.
        const rlim_t reserve = 8;
        fd_budget_ = soft > reserve + 2 ? static_cast<std::size_t>(soft - reserve) : 2;
    }

    int run(const char *parent, const char *name);

  private:
    bool pushOperand(std::size_t len);
    void walk();
    void enter(std::size_t name_len, const char *name);
    void leave();
    const char *nextName(Level &level, std::size_t &len);
    bool readChunk(Level &level);
    void park(Level &level);
    bool parkOne();
    int openDir(int dirfd, const char *name, int flags, struct stat &st);
    void closeFd(int fd);
    void closeDir(Level &level);
    Level &push();
    const Level *ancestorLike(dev_t dev, ino_t ino) const;

    const bool recurse_;
    std::size_t fd_budget_;
    std::size_t open_count_ = 0;
    std::vector<Level> levels_;  // reserved once: entries never move
    std::size_t depth_ = 0;      // levels_[0, depth_) are on the current path
    char path_[kPathLimit + 1 + kNameMax + 1];
};

int Walk::run(const char *parent, const char *name) {
    std::size_t len = 0;
    const std::size_t name_len = std::strlen(name);
    if (parent != nullptr) {
        const std::size_t parent_len = std::strlen(parent);
        const bool slash = parent_len > 0 && parent[parent_len - 1] == '/';
        len = parent_len + (slash ? 0 : 1) + name_len;
        if (len <= kPathLimit) {
            std::memcpy(path_, parent, parent_len);
            if (!slash) path_[parent_len] = '/';
            std::memcpy(path_ + len - name_len, name, name_len);
        }
    } else {
        len = name_len;
        if (len <= kPathLimit) std::memcpy(path_, name, len);
    }
    if (len > kPathLimit) {
        errno = ENAMETOOLONG;
        return -1;
    }
    path_[len] = '\0';
    if (!pushOperand(len)) return -1;
    walk();
    return 0;
}

// Opens the directory at path_[0, len) and makes it the first level.
bool Walk::pushOperand(std::size_t len) {
    const bool root = len == 1 && path_[0] == '/';
    // "d/" lists as d/x, and "d//" as d//x: one trailing slash goes.
    if (!root && len > 0 && path_[len - 1] == '/') path_[--len] = '\0';

    struct stat st {};
    const int fd = openDir(AT_FDCWD, path_, kOperandFlags, st);
    if (fd < 0) {
        const int err = errno;
        reportError({path_, len}, err);
        errno = err;
        return false;
    }
    Level &level = push();
    level.fd = fd;
    level.operand = true;
    level.root = root;
    level.dir_len = len;
    level.dev = st.st_dev;
    level.ino = st.st_ino;
    return true;
}

void Walk::walk() {
    while (depth_ > 0) {
        Level &level = levels_[depth_ - 1];
        std::size_t name_len = 0;
        const char *name = nextName(level, name_len);
        if (name == nullptr) {
            leave();
            continue;
        }
        char *p = path_ + level.dir_len;
        if (!level.root) *p++ = '/';
        const auto entry_len = static_cast<std::size_t>(p - path_) + name_len;
        std::memcpy(p, name, name_len);
        path_[entry_len] = '\0';
        const std::string_view entry(path_, entry_len);
        if (entry_len > kPathLimit) {
            printError(entry, ENAMETOOLONG);
            continue;
        }
        struct stat st;
        if (fstatat(level.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            printError(entry, errno);
            continue;
        }
        listObject(entry, st);
        if (recurse_ && S_ISDIR(st.st_mode)) enter(name_len, name);
    }
}

// Descends into the entry name of the current level.
void Walk::enter(std::size_t name_len, const char *name) {
    const Level &parent = levels_[depth_ - 1];
    // The entry path is the directory path, "/" and the name; a subdirectory's
    // own path is joined without a second slash when the directory path
    // already ends in one (the operand d// lists d//x, then d/x/y).
    std::size_t len = parent.dir_len + (parent.root ? 0 : 1) + name_len;
    if (parent.dir_len > 0 && path_[parent.dir_len - 1] == '/' && !parent.root) {
        std::memcpy(path_ + parent.dir_len, name, name_len);
        len = parent.dir_len + name_len;
        path_[len] = '\0';
    }
    const std::string_view dir_path(path_, len);

    struct stat st {};
    const int fd = openDir(parent.fd, name, kChildFlags, st);
    if (fd < 0) {
        reportError(dir_path, errno);
        return;
    }
    // A directory that is its own ancestor (a bind mount below itself) would
    // repeat the tree down to the path limit.
    if (const Level *same = ancestorLike(st.st_dev, st.st_ino)) {
        closeFd(fd);
        const std::string message =
            "file system loop: same directory as " + std::string(path_, same->dir_len);
        reportError(dir_path, message);
        return;
    }
    Level &level = push();
    level.fd = fd;
    level.dir_len = len;
    level.dev = st.st_dev;
    level.ino = st.st_ino;
}

// Ends the current level and makes its parent current again, reopening the
// parent when its descriptor was given up.
void Walk::leave() {
    closeDir(levels_[--depth_]);
    if (depth_ == 0) return;
    Level &level = levels_[depth_ - 1];
    if (level.fd >= 0) return;

    path_[level.dir_len] = '\0';
    struct stat st {};
    const int fd = openDir(AT_FDCWD, path_, level.operand ? kOperandFlags : kChildFlags, st);
    int err = errno;
    if (fd >= 0) {
        if (st.st_dev == level.dev && st.st_ino == level.ino) {
            level.fd = fd;
            return;
        }
        closeFd(fd);
        err = ENOENT;  // what stands there now is another directory
    }
    reportError({path_, level.dir_len}, err);
    level.saved_pos = level.saved.size();  // nothing more can be read there
}

// The next entry of level other than "." and "..", or null at the end. A
// read error ends the directory as its end would.
const char *Walk::nextName(Level &level, std::size_t &len) {
    for (;;) {
        if (level.parked) {
            if (level.saved_pos >= level.saved.size()) return nullptr;
            const char *name = level.saved.data() + level.saved_pos;
            len = std::strlen(name);
            level.saved_pos += len + 1;
            return name;
        }
        while (level.pos < level.end) {
            const char *record = level.chunk.get() + level.pos;
            unsigned short record_len = 0;
            std::memcpy(&record_len, record + offsetof(struct dirent64, d_reclen),
                        sizeof record_len);
            level.pos += record_len;
            const char *name = record + offsetof(struct dirent64, d_name);
            if (isDotOrDotDot(name)) continue;
            len = std::strlen(name);
            return name;
        }
        if (level.eof || !readChunk(level)) return nullptr;
    }
}

bool Walk::readChunk(Level &level) {
    if (!level.chunk) {
        level.chunk_size = depth_ <= kShallowLevels ? kShallowChunk : kDeepChunk;
        level.chunk.reset(new char[level.chunk_size]);
    }
    const ssize_t n = getdents64(level.fd, level.chunk.get(), level.chunk_size);
    if (n <= 0) {
        level.eof = true;
        return false;
    }
    level.pos = 0;
    level.end = static_cast<std::size_t>(n);
    return true;
}

// Reads the rest of level's entries into memory and gives up its descriptor.
void Walk::park(Level &level) {
    std::string saved;
    std::size_t len = 0;
    while (const char *name = nextName(level, len)) saved.append(name, len + 1);
    closeFd(level.fd);
    level.fd = -1;
    level.chunk.reset();
    level.saved = std::move(saved);
    level.saved_pos = 0;
    level.parked = true;
}

// Parks the shallowest open level above the current one; false when none is.
bool Walk::parkOne() {
    for (std::size_t i = 0; i + 1 < depth_; ++i) {
        if (levels_[i].fd >= 0) {
            park(levels_[i]);
            return true;
        }
    }
    return false;
}

// Opens a directory within the descriptor budget and reads what it is into
// st; -1 with errno set on failure. When the process runs out of descriptors
// anyway, an ancestor gives up its own and the open is retried.
int Walk::openDir(int dirfd, const char *name, int flags, struct stat &st) {
    if (open_count_ >= fd_budget_) parkOne();
    for (;;) {
        const int fd = openat(dirfd, name, flags);
        if (fd >= 0) {
            ++open_count_;
            if (fstat(fd, &st) == 0) return fd;
            const int err = errno;
            closeFd(fd);
            errno = err;
            return -1;
        }
        if ((errno != EMFILE && errno != ENFILE) || !parkOne()) return -1;
    }
}

void Walk::closeFd(int fd) {
    close(fd);
    --open_count_;
}

void Walk::closeDir(Level &level) {
    if (level.fd >= 0) closeFd(level.fd);
    level.fd = -1;
    if (level.parked) std::string().swap(level.saved);
}

// A fresh level on top of the current path; levels are reused, with their
// chunk buffers, from one subtree to the next.
Level &Walk::push() {
    if (depth_ == levels_.size()) levels_.emplace_back();
    Level &level = levels_[depth_++];
    level.operand = false;
    level.root = false;
    level.pos = level.end = 0;
    level.eof = false;
    level.parked = false;
    level.saved_pos = 0;
    return level;
}

const Level *Walk::ancestorLike(dev_t dev, ino_t ino) const {
    for (std::size_t i = 0; i < depth_; ++i) {
        if (levels_[i].ino == ino && levels_[i].dev == dev) return &levels_[i];
    }
    return nullptr;
}

}  // namespace

int processDir(const char *parent, const char *name, int recurse) {
    if (name == nullptr) {
        errno = EINVAL;
        return -1;
    }
    Walk walk(recurse != 0);
    return walk.run(parent, name);
}

// The floor of the scanner benchmark: the least work any metadata walk must do.
// It reads every directory and asks for the status of every entry, relative to
// open directory descriptors, and spends nothing on paths or output. A scanner
// cannot beat it; the benchmark measures how far above it the scanner stays.
//
// Usage: fileinfo_floor_walk [-c] DIR
//   -c  report the number of objects and failures on standard error

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The same chunk size a scanner would sensibly use near the top of a tree.
constexpr std::size_t kChunk = 32768;

struct Totals {
    unsigned long long objects = 0;
    unsigned long long failures = 0;
};

bool isDotOrDotDot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class FloorWalk {
  public:
    Totals totals;

    void walk(int dir_fd, std::size_t depth) {
        // One buffer per depth, kept for the siblings that follow, so the walk
        // does not pay an allocation per directory.
        if (buffers_.size() <= depth) {
            buffers_.emplace_back(new char[kChunk]);
        }
        char *buf = buffers_[depth].get();
        for (;;) {
            const ssize_t got = getdents64(dir_fd, buf, kChunk);
            if (got <= 0) {
                if (got < 0) {
                    ++totals.failures;
                }
                return;
            }
            for (ssize_t off = 0; off < got;) {
                const auto *entry = reinterpret_cast<const struct dirent64 *>(buf + off);
                off += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name)) {
                    continue;
                }
                struct stat st;
                if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    ++totals.failures;
                    continue;
                }
                ++totals.objects;
                if (!S_ISDIR(st.st_mode)) {
                    continue;
                }
                const int child =
                    openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    ++totals.failures;
                    continue;
                }
                walk(child, depth + 1);
                close(child);
            }
        }
    }

  private:
    std::vector<std::unique_ptr<char[]>> buffers_;
};

}  // namespace

int main(int argc, char **argv) {
    bool report = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "-c") == 0) {
        report = true;
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: %s [-c] DIR\n", argv[0]);
        return 2;
    }
    const char *root = argv[arg];

    // The scanner reads the operand's own status before listing it.
    struct stat st;
    if (lstat(root, &st) != 0) {
        std::perror(root);
        return 1;
    }
    const int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(root);
        return 1;
    }
    FloorWalk walk;
    walk.totals.objects = 1;
    walk.walk(fd, 0);
    close(fd);

    if (report) {
        std::fprintf(stderr, "objects %llu failures %llu\n", walk.totals.objects,
                     walk.totals.failures);
    }
    return walk.totals.failures == 0 ? 0 : 1;
}

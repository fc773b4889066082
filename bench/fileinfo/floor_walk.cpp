// The floor of the scanner benchmark: the least work any metadata walk must do.
// It reads every directory and asks for the status of every entry, relative to
// open directory descriptors, and spends nothing on paths or output. A scanner
// cannot beat it; the benchmark measures how far above it the scanner stays.
//
// Usage: fileinfo_floor_walk [-c] [-j N] DIR
//   -c    report the number of objects and failures on standard error
//   -j N  the parallel floor: N threads take directories from one shared
//         stack, in no particular order, and print nothing. No walk that must
//         keep an order can beat it either.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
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

// Directories opened and waiting to be read, shared by the threads.
class SharedStack {
  public:
    void push(int fd) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            fds_.push_back(fd);
        }
        ready_.notify_one();
    }

    // The next directory, or -1 once every thread waits and nothing is left.
    int pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        for (;;) {
            if (!fds_.empty()) {
                --waiting_;
                const int fd = fds_.back();
                fds_.pop_back();
                return fd;
            }
            if (waiting_ == threads_ || done_) {
                done_ = true;
                ready_.notify_all();
                return -1;
            }
            ready_.wait(lock);
        }
    }

    void setThreads(unsigned threads) { threads_ = threads; }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<int> fds_;
    unsigned waiting_ = 0;
    unsigned threads_ = 1;
    bool done_ = false;
};

// One thread of the parallel floor: reads whole directories, stats every
// entry, and pushes the subdirectories it opens.
void parallelWalker(SharedStack &stack, std::atomic<unsigned long long> &objects,
                    std::atomic<unsigned long long> &failures) {
    std::unique_ptr<char[]> buf(new char[kChunk]);
    Totals totals;
    for (int dir_fd; (dir_fd = stack.pop()) >= 0;) {
        for (;;) {
            const ssize_t got = getdents64(dir_fd, buf.get(), kChunk);
            if (got <= 0) {
                if (got < 0) ++totals.failures;
                break;
            }
            for (ssize_t off = 0; off < got;) {
                const auto *entry = reinterpret_cast<const struct dirent64 *>(buf.get() + off);
                off += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name)) continue;
                struct stat st;
                if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    ++totals.failures;
                    continue;
                }
                ++totals.objects;
                if (!S_ISDIR(st.st_mode)) continue;
                const int child =
                    openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    ++totals.failures;
                    continue;
                }
                stack.push(child);
            }
        }
        close(dir_fd);
    }
    objects += totals.objects;
    failures += totals.failures;
}

}  // namespace

int main(int argc, char **argv) {
    bool report = false;
    unsigned threads = 0;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "-c") == 0) {
        report = true;
        ++arg;
    }
    if (arg + 1 < argc && std::strcmp(argv[arg], "-j") == 0) {
        threads = static_cast<unsigned>(std::strtoul(argv[arg + 1], nullptr, 10));
        arg += 2;
    }
    if (arg + 1 != argc || (threads == 0 && std::strcmp(argv[1], "-j") == 0)) {
        std::fprintf(stderr, "usage: %s [-c] [-j N] DIR\n", argv[0]);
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
    Totals totals;
    if (threads == 0) {
        FloorWalk walk;
        walk.walk(fd, 0);
        close(fd);
        totals = walk.totals;
    } else {
        SharedStack stack;
        stack.setThreads(threads);
        stack.push(fd);
        std::atomic<unsigned long long> objects{0}, failures{0};
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i) {
            pool.emplace_back(parallelWalker, std::ref(stack), std::ref(objects), std::ref(failures));
        }
        for (std::thread &t : pool) t.join();
        totals.objects = objects;
        totals.failures = failures;
    }
    ++totals.objects;  // the operand

    if (report) {
        std::fprintf(stderr, "objects %llu failures %llu\n", totals.objects, totals.failures);
    }
    return totals.failures == 0 ? 0 : 1;
}

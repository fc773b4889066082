// Builds the scanner benchmark's trees.
//
// Usage: fileinfo_mktree PARENT wide|deep|small
//
//   wide  PARENT/wide: 400 directories of 1,000 files, the shape of a big flat
//         store where the cost is all per entry.
//   deep  PARENT/deep: 40 chains of 60 levels with 50 files a level; directory
//         names of nine characters put the deepest paths past 600 characters,
//         so joining long paths is part of what is measured.
//   small PARENT/small: 20 directories of 100 files and 9 subdirectories of
//         100 files each, 20,201 objects: the tree served by the slow file
//         system, where every entry costs a round trip.
//
// Creating half a million files takes a while, so a finished tree is marked by
// PARENT/.SHAPE.complete holding the shape's description, and a later run with
// the same description reuses it. Creation is idempotent: an interrupted run
// leaves no marker and the next one fills in what is missing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Shape {
    const char *name;
    const char *description;
};

constexpr int kWideDirs = 400;
constexpr int kWideFiles = 1000;
constexpr int kDeepChains = 40;
constexpr int kDeepLevels = 60;
constexpr int kDeepFiles = 50;
constexpr int kSmallDirs = 20;
constexpr int kSmallSubdirs = 9;
constexpr int kSmallFiles = 100;

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "fileinfo_mktree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int openDir(int at, const char *name, const std::string &path) {
    if (mkdirat(at, name, 0755) != 0 && errno != EEXIST) {
        fail("mkdir " + path);
    }
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail("open " + path);
    }
    return fd;
}

// Sizes vary so the size column is not one repeated number; the files are
// sparse, so they cost inodes but no data blocks.
void makeFile(int at, const char *name, unsigned long serial, const std::string &dir) {
    const int fd = openat(at, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("create " + dir + "/" + name);
    }
    const off_t size = static_cast<off_t>((serial * 2654435761UL) % 65536);
    if (ftruncate(fd, size) != 0) {
        fail("truncate " + dir + "/" + name);
    }
    close(fd);
}

struct Result {
    unsigned long long objects = 0;
    std::size_t longest_path = 0;
};

Result makeWide(int parent_fd, const std::string &root) {
    Result result;
    const int root_fd = openDir(parent_fd, "wide", root);
    result.objects = 1;
    char name[32];
    unsigned long serial = 0;
    for (int d = 0; d < kWideDirs; ++d) {
        std::snprintf(name, sizeof name, "dir_%03d", d);
        const std::string dir = root + "/" + name;
        const int dir_fd = openDir(root_fd, name, dir);
        ++result.objects;
        for (int f = 0; f < kWideFiles; ++f, ++serial) {
            std::snprintf(name, sizeof name, "file_%06lu.dat", serial);
            makeFile(dir_fd, name, serial, dir);
            ++result.objects;
            result.longest_path = std::max(result.longest_path, dir.size() + 1 + std::strlen(name));
        }
        close(dir_fd);
    }
    close(root_fd);
    return result;
}

Result makeDeep(int parent_fd, const std::string &root) {
    Result result;
    const int root_fd = openDir(parent_fd, "deep", root);
    result.objects = 1;
    char name[32];
    unsigned long serial = 0;
    for (int c = 0; c < kDeepChains; ++c) {
        std::snprintf(name, sizeof name, "chain_%03d", c);
        std::string dir = root + "/" + name;
        int dir_fd = openDir(root_fd, name, dir);
        for (int level = 1; level <= kDeepLevels; ++level) {
            ++result.objects;
            for (int f = 0; f < kDeepFiles; ++f, ++serial) {
                std::snprintf(name, sizeof name, "file_%02d.txt", f);
                makeFile(dir_fd, name, serial, dir);
                ++result.objects;
                result.longest_path =
                    std::max(result.longest_path, dir.size() + 1 + std::strlen(name));
            }
            if (level == kDeepLevels) {
                break;
            }
            std::snprintf(name, sizeof name, "level_%03d", level + 1);
            dir += "/";
            dir += name;
            const int next_fd = openDir(dir_fd, name, dir);
            close(dir_fd);
            dir_fd = next_fd;
        }
        close(dir_fd);
    }
    close(root_fd);
    return result;
}

// Fills the open directory dir_fd at path dir with kSmallFiles files.
void smallFiles(int dir_fd, const std::string &dir, unsigned long &serial, Result &result) {
    char name[32];
    for (int f = 0; f < kSmallFiles; ++f, ++serial) {
        std::snprintf(name, sizeof name, "file_%03d", f);
        makeFile(dir_fd, name, serial, dir);
        ++result.objects;
        result.longest_path = std::max(result.longest_path, dir.size() + 1 + std::strlen(name));
    }
}

Result makeSmall(int parent_fd, const std::string &root) {
    Result result;
    const int root_fd = openDir(parent_fd, "small", root);
    result.objects = 1;
    char name[32];
    unsigned long serial = 0;
    for (int d = 0; d < kSmallDirs; ++d) {
        std::snprintf(name, sizeof name, "dir_%02d", d);
        const std::string dir = root + "/" + name;
        const int dir_fd = openDir(root_fd, name, dir);
        ++result.objects;
        smallFiles(dir_fd, dir, serial, result);
        for (int s = 0; s < kSmallSubdirs; ++s) {
            std::snprintf(name, sizeof name, "sub_%d", s);
            const std::string sub = dir + "/" + name;
            const int sub_fd = openDir(dir_fd, name, sub);
            ++result.objects;
            smallFiles(sub_fd, sub, serial, result);
            close(sub_fd);
        }
        close(dir_fd);
    }
    close(root_fd);
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    static const Shape kShapes[] = {
        {"wide", "wide: 400 directories of 1000 files, sparse files, layout 1"},
        {"deep", "deep: 40 chains of 60 levels of 50 files, 9-character names, layout 1"},
        {"small", "small: 20 directories of 100 files and 9 subdirectories of 100 files, layout 1"},
    };
    const Shape *shape = nullptr;
    if (argc == 3) {
        for (const Shape &s : kShapes) {
            if (std::strcmp(argv[2], s.name) == 0) {
                shape = &s;
            }
        }
    }
    if (shape == nullptr) {
        std::fprintf(stderr, "usage: %s PARENT wide|deep|small\n", argv[0]);
        return 2;
    }
    const std::string parent = argv[1];
    const std::string root = parent + "/" + shape->name;
    const std::string marker = parent + "/." + shape->name + ".complete";
    const std::string wanted = std::string(shape->description) + "\n";

    if (FILE *in = std::fopen(marker.c_str(), "r")) {
        char line[256] = {};
        const bool same = std::fgets(line, sizeof line, in) != nullptr && wanted == line;
        std::fclose(in);
        if (same) {
            std::printf("%s: reusing %s\n", shape->name, root.c_str());
            return 0;
        }
        // A tree of another layout is not reused; creation fills in the rest.
        std::remove(marker.c_str());
    }

    if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
        fail("mkdir " + parent);
    }
    const int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) {
        fail("open " + parent);
    }
    std::printf("%s: creating %s\n", shape->name, root.c_str());
    std::fflush(stdout);
    const Result result = std::strcmp(shape->name, "wide") == 0   ? makeWide(parent_fd, root)
                          : std::strcmp(shape->name, "deep") == 0 ? makeDeep(parent_fd, root)
                                                                  : makeSmall(parent_fd, root);
    close(parent_fd);

    FILE *out = std::fopen(marker.c_str(), "w");
    if (out == nullptr || std::fputs(wanted.c_str(), out) < 0 || std::fclose(out) != 0) {
        fail("write " + marker);
    }
    std::printf("%s: %llu objects, longest path %zu characters\n", shape->name, result.objects,
                result.longest_path);
    return 0;
}

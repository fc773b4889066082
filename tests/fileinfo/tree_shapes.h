// Trees that the walk's tests build, each a shape that reaches a part of the
// walk's pipeline. Each fills the existing folder at; the sizes are
// parameters, so that the same shapes serve fixed cases and randomized ones.
#ifndef TESTS_FILEINFO_TREE_SHAPES_H
#define TESTS_FILEINFO_TREE_SHAPES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../support/temp_tree.h"

namespace shapes {

// dirs directories of files files each (the f-th f bytes long), every one
// with a subdirectory that holds one file: many directories to read ahead.
inline void wide(const testing_support::TempTree &tree, const std::string &at, int dirs,
                 int files) {
    for (int d = 0; d < dirs; ++d) {
        const std::string dir = at + "/d" + std::to_string(d);
        tree.dir(dir);
        for (int f = 0; f < files; ++f) tree.file(dir + "/f" + std::to_string(f), std::string(f, 'x'));
        tree.dir(dir + "/sub");
        tree.file(dir + "/sub/inner");
    }
}

// A chain of levels directories, with two files and a side directory on
// every 7th level: one path deep down, whose descriptors run out.
inline void deep(const testing_support::TempTree &tree, const std::string &at, int levels) {
    tree.chain(at, "level", levels, [](int fd, int level) {
        if (level % 7 != 0) return;
        for (const char *name : {"a", "b"}) close(openat(fd, name, O_CREAT | O_WRONLY, 0644));
        mkdirat(fd, "side", 0755);
    });
}

// Names that are hard to write and to read back (a line break and '|', bytes
// that are not UTF-8, the longest name), links, a FIFO, an empty directory.
inline void hostile(const testing_support::TempTree &tree, const std::string &at) {
    tree.dir(at + "/empty");
    tree.dir(at + "/a|b\nc");
    tree.file(at + "/a|b\nc/\xff\xfe name");
    tree.file(at + "/.profile");
    tree.symlink("empty", at + "/link-to-dir");
    tree.symlink("/nonexistent", at + "/dangling");
    tree.fifo(at + "/fifo");
    tree.dir(at + "/" + std::string(255, 'n'));
    tree.file(at + "/" + std::string(255, 'n') + "/" + std::string(255, 'm'));
}

// One directory of files files and subdirs subdirectories among them: more
// entries than a worker reads ahead with their status, in runs that other
// processes take.
inline void large(const testing_support::TempTree &tree, const std::string &at, int files,
                  int subdirs) {
    const int fd = open(tree.path(at).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < files; ++i)
        close(openat(fd, ("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
    for (int i = 0; i < subdirs; ++i) mkdirat(fd, ("d" + std::to_string(i)).c_str(), 0755);
    close(fd);
}

// Every byte value a name may hold, alone and between letters, a name that
// is not UTF-8, and the longest names, a directory of them among them.
inline void everyByte(const testing_support::TempTree &tree, const std::string &at) {
    tree.dir(at + "/sub");
    const std::string dir = at + "/";
    for (int byte = 1; byte <= 255; ++byte) {
        if (byte == '/') continue;
        const char c = static_cast<char>(byte);
        tree.file(dir + "x" + c + "y");
        if (c != '.') tree.file(dir + std::string(1, c) + "-alone");
    }
    tree.file(dir + "\xc3\x28-invalid-utf8\xff\xfe");
    tree.file(dir + std::string(255, 'L'));
    tree.dir(dir + std::string(255, 'D'));
    tree.file(dir + std::string(255, 'D') + "/" + std::string(255, '|'));
}

// "t" and 2,047 levels of "a" below it, from the folder the scan runs in: the
// deepest folder's path is 4,095 characters, the longest a system call
// takes. Every hundredth level holds f; xyz joins to exactly 4,095
// characters, ff to one past the limit, and the deepest level holds f and
// sub, both too long, sub with a file inside.
constexpr int kPathLimitLevels = 2047;
inline void pathLimit(const testing_support::TempTree &tree) {
    tree.dir("t");
    tree.chain("t", "a", kPathLimitLevels, [](int fd, int level) {
        auto touch = [fd](const char *name) { close(openat(fd, name, O_CREAT | O_WRONLY, 0644)); };
        const int path_length = 1 + 2 * level;
        if (level % 100 == 0) touch("f");
        if (path_length == 4091) touch("xyz");
        if (path_length == 4093) touch("ff");
        if (level == kPathLimitLevels) {
            touch("f");
            mkdirat(fd, "sub", 0755);
            const int sub = openat(fd, "sub", O_RDONLY | O_DIRECTORY);
            close(openat(sub, "inside", O_CREAT | O_WRONLY, 0644));
            close(sub);
        }
    });
}

// A directory at of count empty files, entry-0000000 on.
inline void many(const testing_support::TempTree &tree, const std::string &at, int count) {
    tree.dir(at);
    const int fd = open(tree.path(at).c_str(), O_RDONLY | O_DIRECTORY);
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "entry-%07d", i);
        close(openat(fd, name, O_CREAT | O_WRONLY | O_EXCL, 0644));
    }
    close(fd);
}

}  // namespace shapes

#endif

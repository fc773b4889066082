/*
 * TempTree makes a unique directory under parent, readable by everyone, and creates entries in it
 * by relative path. Each of those calls throws runtime_error carrying errno on failure. The
 * destructor empties the tree with removeContents and then removes the root, ignoring errors.
 * removeContents restores owner permissions on each subdirectory before descending, so directories
 * a test made unreadable can still be emptied.
 */
#include "temp_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {
namespace {

void check(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what + " failed, errno " + std::to_string(errno));
}

}  // namespace

TempTree::TempTree(const std::string &parent) {
    std::string templ = parent + "/treescan-test-XXXXXX";
    // mkdtemp replaces the X's in templ in place, so templ becomes the created path.
    check(mkdtemp(templ.data()) != nullptr, "mkdtemp");
    root_ = templ;
    // Reachable for the unprivileged user that permission tests run as.
    check(chmod(root_.c_str(), 0755) == 0, "chmod " + root_);
}

TempTree::~TempTree() {
    const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        removeContents(fd);
        close(fd);
    }
    rmdir(root_.c_str());
}

void TempTree::dir(const std::string &relative, mode_t mode) const {
    check(mkdir(path(relative).c_str(), mode) == 0, "mkdir " + relative);
    // chmod follows mkdir because mkdir's mode is reduced by the umask, and tests need the exact
    // mode, for example 000.
    check(chmod(path(relative).c_str(), mode) == 0, "chmod " + relative);
}

void TempTree::file(const std::string &relative, const std::string &content, mode_t mode) const {
    {
        std::ofstream out(path(relative), std::ios::binary);
        out << content;
        check(out.good(), "write " + relative);
    }
    // The file stream is closed by the inner block first, so the mode is applied to a finished
    // file.
    check(chmod(path(relative).c_str(), mode) == 0, "chmod " + relative);
}

void TempTree::symlink(const std::string &target, const std::string &relative) const {
    check(::symlink(target.c_str(), path(relative).c_str()) == 0, "symlink " + relative);
}

void TempTree::fifo(const std::string &relative) const {
    check(mkfifo(path(relative).c_str(), 0644) == 0, "mkfifo " + relative);
}

int TempTree::openDirFd(const std::string &relative) const {
    const int fd = open(path(relative).c_str(), O_RDONLY | O_DIRECTORY);
    check(fd >= 0, "open " + relative);
    return fd;
}

void removeContents(int dirfd) {
    // fdopendir takes over the descriptor it is given, and closedir closes it. Passing a duplicate
    // keeps dirfd open for the fstatat and unlinkat calls below.
    const int dup_fd = dup(dirfd);
    DIR *dir = fdopendir(dup_fd);
    if (dir == nullptr) {
        close(dup_fd);
        return;
    }
    std::vector<std::string> names;
    // Names are collected first and removed only after closedir, so the directory is not changed
    // while it is being read.
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const auto &name : names) {
        struct stat st;
        // With AT_SYMLINK_NOFOLLOW, a symlink to a directory is unlinked as a link and its target
        // is left alone.
        if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Giving the directory 0700 lets it be opened, listed and emptied even if a test took
            // its permissions away.
            fchmodat(dirfd, name.c_str(), 0700, 0);
            const int child = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (child >= 0) {
                removeContents(child);
                close(child);
            }
            // rmdir only succeeds once the recursion has emptied the directory; a failure here is
            // silently skipped.
            unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd, name.c_str(), 0);
        }
    }
}

}  // namespace testing_support

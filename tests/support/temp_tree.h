// A temporary folder that tests fill with crafted trees and that removes
// itself, however deep the tree has grown.
#ifndef TESTS_SUPPORT_TEMP_TREE_H
#define TESTS_SUPPORT_TEMP_TREE_H

#include <sys/types.h>

#include <string>

namespace testing_support {

class TempTree {
  public:
    // A fresh folder below parent.
    explicit TempTree(const std::string &parent = "/tmp");
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &relative) const { return root_ + "/" + relative; }

    // Each creates relative below the root; failures throw.
    void dir(const std::string &relative, mode_t mode = 0755) const;
    void file(const std::string &relative, const std::string &content = "",
              mode_t mode = 0644) const;
    void symlink(const std::string &target, const std::string &relative) const;
    void fifo(const std::string &relative) const;

    // A chain of directories named name, levels deep, below relative; each
    // step goes through a descriptor, so the chain may outgrow the path limit.
    // Calls visit(fd, level) on each new directory, level 1 being the first.
    template <typename Visit>
    void chain(const std::string &relative, const std::string &name, int levels, Visit visit) const;

  private:
    int openDirFd(const std::string &relative) const;
    std::string root_;
};

// Removes everything below the directory fd refers to, one descriptor at a time.
void removeContents(int dirfd);

}  // namespace testing_support

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

template <typename Visit>
void TempTree::chain(const std::string &relative, const std::string &name, int levels,
                     Visit visit) const {
    int fd = openDirFd(relative);
    for (int level = 1; level <= levels; ++level) {
        if (mkdirat(fd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat failed");
        const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        if (child < 0) throw std::runtime_error("openat failed");
        fd = child;
        visit(fd, level);
    }
    close(fd);
}

}  // namespace testing_support

#endif

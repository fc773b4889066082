// Owns an open directory stream, so that every way out of a listing closes it.
#ifndef NODEPROBE_DIR_STREAM_H
#define NODEPROBE_DIR_STREAM_H

#include <dirent.h>

namespace nodeprobe {

class DirStream {
  public:
    explicit DirStream(const char *path) : dir_(opendir(path)) {}
    ~DirStream() {
        if (dir_ != nullptr) closedir(dir_);
    }
    DirStream(const DirStream &) = delete;
    DirStream &operator=(const DirStream &) = delete;

    DIR *get() const { return dir_; }
    explicit operator bool() const { return dir_ != nullptr; }

  private:
    DIR *dir_;
};

}  // namespace nodeprobe

#endif  // NODEPROBE_DIR_STREAM_H

// The full path of each entry of a directory: the directory's path exactly as
// given, "/", the entry's name. The directory part is written once per listing.
#ifndef NODEPROBE_CHILD_PATH_H
#define NODEPROBE_CHILD_PATH_H

#include <stddef.h>
#include <string.h>

#include "nodeprobe/platform.h"

namespace nodeprobe {

class ChildPath {
  public:
    // directory must be shorter than kLongestPath, as any path lstat accepted is.
    ChildPath(const char *directory, size_t length) : nameStart_(length + 1) {
        memcpy(text_, directory, length);
        text_[length] = '/';
        text_[nameStart_] = '\0';
    }

    // Puts name after the directory. False when the whole path would be longer
    // than the system accepts: it is then never cut short, as a shortened path
    // would name, and key, some other object.
    bool setName(const char *name) {
        const size_t nameLength = strlen(name);
        if (nameStart_ + nameLength > kLongestPath) return false;
        memcpy(text_ + nameStart_, name, nameLength + 1);
        length_ = nameStart_ + nameLength;
        return true;
    }

    const char *c_str() const { return text_; }
    size_t length() const { return length_; }

  private:
    size_t nameStart_;
    size_t length_ = 0;
    char text_[kPathMax + 1];
};

}  // namespace nodeprobe

#endif  // NODEPROBE_CHILD_PATH_H

// The full path of each entry of a directory: the directory's path exactly as
// given, "/", the entry's name. The directory part is written once per listing.
#ifndef NODEPROBE_CHILD_PATH_H
#define NODEPROBE_CHILD_PATH_H

#include <stddef.h>
#include <string.h>

#include "pathrules/path_rules.h"

namespace nodeprobe {

class ChildPath {
  public:
    // directory must be shorter than the longest path, as any path lstat accepted is.
    ChildPath(const char *directory, size_t length) : directoryLength_(length) {
        memcpy(text_, directory, length);
        text_[length] = '\0';
    }

    // Puts name after the directory. False when the whole path would be longer
    // than the system accepts: it is then never cut short, as a shortened path
    // would name, and key, some other object.
    bool setName(const char *name) {
        const size_t nameLength = strlen(name);
        if (directoryLength_ + 1 + nameLength > pathrules::kLongestPath) return false;
        length_ = pathrules::joinName(text_, directoryLength_, name, nameLength);
        return true;
    }

    const char *c_str() const { return text_; }
    size_t length() const { return length_; }

  private:
    size_t directoryLength_;
    size_t length_ = 0;
    char text_[pathrules::kPathMax + 1];
};

}  // namespace nodeprobe

#endif  // NODEPROBE_CHILD_PATH_H

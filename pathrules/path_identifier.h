// The identifier of a path: the MD5 hex string of its bytes, exactly as
// written. The scanner's pathid column and the JNI library's map keys are both
// made here, so one path text gives one identifier in both.
#ifndef PATHRULES_PATH_IDENTIFIER_H
#define PATHRULES_PATH_IDENTIFIER_H

#include <stddef.h>

#include "md5/md5.h"
#include "pathrules/path_rules.h"

namespace pathrules {

// Forms the identifiers of many paths in a row. Entries of one folder share
// the folder's text, which deep in a tree is most of each path: the digest
// state after the shared prefix's whole 64-byte blocks is kept, so each path
// digests only the blocks after them. Holds no heap memory; use one per thread.
class PathIdentifier {
  public:
    // Writes the 32 hex characters and a NUL of path's identifier into out.
    void identify(const char *path, size_t length, char out[MD5_HEX_LENGTH + 1]);

  private:
    char prefix_[kPathMax];     // a multiple of 64 bytes long
    size_t prefix_length_ = 0;  // 0: nothing kept
    MD5Context state_;
};

// The identifier of one path, digested from its first byte.
void identifyPath(const char *path, size_t length, char out[MD5_HEX_LENGTH + 1]);

}  // namespace pathrules

#endif  // PATHRULES_PATH_IDENTIFIER_H

// A path argument from Java as the bytes the system takes for a file name.
#ifndef NODEPROBE_NATIVE_PATH_H
#define NODEPROBE_NATIVE_PATH_H

#include <jni.h>
#include <stddef.h>

#include "pathrules/path_rules.h"

namespace nodeprobe {

// Java hands out strings as modified UTF-8, where a character outside the
// Basic Multilingual Plane is two 3-byte surrogates. No file name on Linux is
// spelt that way, so each surrogate pair becomes its standard 4-byte form; all
// other bytes, lone surrogates included, pass unchanged.
//
// Converting only ever shortens the text. When the result would still be too
// long for the system, the original bytes are kept: they are longer yet, so the
// system call fails with ENAMETOOLONG exactly as it would for the real name.
class NativePath {
  public:
    // Reads text, which must not be null. readable() is false when the virtual
    // machine could not hand out the string; its error is then pending.
    NativePath(JNIEnv *env, jstring text);
    ~NativePath();
    NativePath(const NativePath &) = delete;
    NativePath &operator=(const NativePath &) = delete;

    bool readable() const { return utf_ != nullptr; }
    const char *c_str() const { return path_; }
    size_t length() const { return length_; }

  private:
    JNIEnv *env_;
    jstring text_;
    const char *utf_;
    const char *path_ = nullptr;
    size_t length_ = 0;
    char converted_[pathrules::kPathMax];
};

// Writes the standard UTF-8 form of the NUL-terminated modified UTF-8 in to
// out (room for capacity bytes, NUL included). Returns the length written, or
// capacity when it does not fit (out then holds no usable text).
size_t modifiedUtf8ToStandard(const char *in, char *out, size_t capacity);

}  // namespace nodeprobe

#endif  // NODEPROBE_NATIVE_PATH_H

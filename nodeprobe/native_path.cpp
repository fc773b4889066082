#include "nodeprobe/native_path.h"

#include <string.h>

namespace nodeprobe {
namespace {

// A surrogate pair in modified UTF-8: ED A0..AF 80..BF, then ED B0..BF 80..BF.
// Each test only reads a byte after a byte already known not to be the NUL.
bool startsSurrogatePair(const unsigned char *p) {
    return p[0] == 0xED && (p[1] & 0xF0) == 0xA0 && (p[2] & 0xC0) == 0x80 && p[3] == 0xED &&
           (p[4] & 0xF0) == 0xB0 && (p[5] & 0xC0) == 0x80;
}

unsigned surrogateBits(const unsigned char *p) {
    return ((p[1] & 0x0Fu) << 6) | (p[2] & 0x3Fu);
}

}  // namespace

size_t modifiedUtf8ToStandard(const char *in, char *out, size_t capacity) {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    size_t n = 0;
    while (*p != 0) {
        if (startsSurrogatePair(p)) {
            if (capacity - n <= 4) return capacity;
            const unsigned codePoint = 0x10000u + (surrogateBits(p) << 10) + surrogateBits(p + 3);
            out[n++] = static_cast<char>(0xF0u | (codePoint >> 18));
            out[n++] = static_cast<char>(0x80u | ((codePoint >> 12) & 0x3Fu));
            out[n++] = static_cast<char>(0x80u | ((codePoint >> 6) & 0x3Fu));
            out[n++] = static_cast<char>(0x80u | (codePoint & 0x3Fu));
            p += 6;
        } else {
            if (capacity - n <= 1) return capacity;
            out[n++] = static_cast<char>(*p++);
        }
    }
    out[n] = '\0';
    return n;
}

NativePath::NativePath(JNIEnv *env, jstring text)
    : env_(env), text_(text), utf_(env->GetStringUTFChars(text, nullptr)) {
    if (utf_ == nullptr) return;
    path_ = utf_;
    length_ = strlen(utf_);
    // Every surrogate starts with 0xED; most paths have none and are used in place.
    if (memchr(utf_, 0xED, length_) == nullptr) return;
    const size_t convertedLength = modifiedUtf8ToStandard(utf_, converted_, sizeof converted_);
    if (convertedLength == sizeof converted_) return;
    path_ = converted_;
    length_ = convertedLength;
}

NativePath::~NativePath() {
    if (utf_ != nullptr) env_->ReleaseStringUTFChars(text_, utf_);
}

}  // namespace nodeprobe

#include "pathrules/path_identifier.h"

#include <stdint.h>
#include <string.h>

namespace pathrules {

namespace {

constexpr size_t kBlock = 64;

// Where the last '/' is, or 0 when there is none (a slash at 0 shares nothing either).
size_t lastSlash(const char *path, size_t length) {
    while (length > 0) {
        if (path[--length] == '/') return length;
    }
    return 0;
}

}  // namespace

void identifyPath(const char *path, size_t length, char out[MD5_HEX_LENGTH + 1]) {
    // A path the kernel accepts is far below 4 GiB, so the 32-bit length never cuts it.
    MD5FromData(path, static_cast<uint32_t>(length), out, MD5_HEX_LENGTH);
}

void PathIdentifier::identify(const char *path, size_t length, char out[MD5_HEX_LENGTH + 1]) {
    const size_t shared = lastSlash(path, length) / kBlock * kBlock;
    if (shared == 0 || shared > sizeof prefix_) {
        identifyPath(path, length, out);
        return;
    }
    if (prefix_length_ != shared || memcmp(prefix_, path, shared) != 0) {
        memcpy(prefix_, path, shared);
        prefix_length_ = shared;
        MD5Initialize(&state_);
        MD5Append(&state_, path, static_cast<uint32_t>(shared));
    }
    MD5Context context = state_;
    MD5Append(&context, path + shared, static_cast<uint32_t>(length - shared));
    MD5Finalize(&context);
    MD5GetString(&context, out, MD5_HEX_LENGTH);
}

}  // namespace pathrules

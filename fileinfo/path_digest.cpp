#include "fileinfo/path_digest.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The entries of one folder share the folder's text, which deep in a tree is
// most of each path. The digest state after the folder's whole 64-byte
// blocks is kept, so each entry digests only the blocks after them.
struct SharedPrefix {
    std::string text;  // a multiple of 64 bytes long
    MD5Context state;
};

SharedPrefix prefix;

constexpr std::size_t kBlock = 64;

}  // namespace

void pathDigest(std::string_view path, char out[MD5_HEX_LENGTH + 1]) {
    const std::size_t slash = path.rfind('/');
    const std::size_t shared = slash == std::string_view::npos ? 0 : slash / kBlock * kBlock;
    if (shared == 0) {
        MD5FromData(path.data(), static_cast<std::uint32_t>(path.size()), out, MD5_HEX_LENGTH);
        return;
    }
    if (prefix.text.size() != shared || std::memcmp(prefix.text.data(), path.data(), shared) != 0) {
        prefix.text.assign(path.data(), shared);
        MD5Initialize(&prefix.state);
        MD5Append(&prefix.state, path.data(), static_cast<std::uint32_t>(shared));
    }
    MD5Context context = prefix.state;
    MD5Append(&context, path.data() + shared, static_cast<std::uint32_t>(path.size() - shared));
    MD5Finalize(&context);
    MD5GetString(&context, out, MD5_HEX_LENGTH);
}

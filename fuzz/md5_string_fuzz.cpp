// Fuzzes MD5StringToDigest with NUL-terminated text: it must read nothing past
// the terminator, refuse text with a character outside '0'..'f' among the
// first 32 without touching the output, decode everything else character by
// character, and round-trip through MD5DigestToString.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "md5/md5.h"

namespace {

// Value of a character inside '0'..'f'; the non-digits there count as 0.
unsigned Nibble(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10u;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10u;
    return 0;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly size + 1 bytes on the heap: any read past the NUL is caught.
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';

    bool valid = size >= 32;
    for (size_t i = 0; valid && i < 32; ++i) valid = data[i] >= '0' && data[i] <= 'f';

    unsigned char out[16];
    std::memset(out, 0xa5, sizeof out);
    errno = 0;
    unsigned char *got = MD5StringToDigest(text.get(), out);
    if (!valid) {
        Check(got == nullptr && errno == EINVAL);
        for (unsigned char b : out) Check(b == 0xa5);
        return 0;
    }
    Check(got == out);
    for (size_t i = 0; i < 16; ++i) {
        Check(out[i] == (Nibble(data[2 * i]) << 4 | Nibble(data[2 * i + 1])));
    }

    char hex[33];
    Check(MD5DigestToString(out, hex, 32) == hex && hex[32] == '\0');
    unsigned char back[16];
    Check(MD5StringToDigest(hex, back) == back && std::memcmp(back, out, 16) == 0);
    return 0;
}

// MD5 hex strings in both directions, and one-shot digests of memory and of
// files, built on the core's Append and MD5Finalize.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "md5/md5.h"
#include "md5/md5_internal.h"

const unsigned char md5_empty_digest[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                            0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};

namespace {

constexpr char itoh[17] = "0123456789abcdef";

// Value of each character from '0' to 'f', indexed by character - '0'. The
// non-digits inside that range read as 0.
constexpr unsigned char htoi[55] = {
    0,  1,  2,  3,  4,  5,  6, 7, 8, 9,              // '0' .. '9'
    0,  0,  0,  0,  0,  0,  0,                       // ':' .. '@'
    10, 11, 12, 13, 14, 15,                          // 'A' .. 'F'
    0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0,  // 'G' .. 'T'
    0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,        // 'U' .. '`'
    10, 11, 12, 13, 14, 15,                          // 'a' .. 'f'
};
static_assert(sizeof htoi == 'f' - '0' + 1, "htoi covers '0' to 'f'");

// Size of the read buffer: memory use stays flat whatever the file's size.
constexpr size_t kReadSize = 32768;

// The text arguments every hex writer checks; errno is set when they fail.
bool TextArgsValid(const void *src, const char *out, size_t text_len) {
    if (src == nullptr || out == nullptr || text_len < MD5_HEX_LENGTH) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Writes the 32 characters and the NUL; the caller has checked the arguments.
char *WriteHex(const unsigned char *digest, char *out) {
    // A copy first: out may alias the digest as far as the compiler knows, and
    // would otherwise have it reload every byte after every store.
    unsigned char d[16];
    std::memcpy(d, digest, sizeof d);
    for (unsigned i = 0; i < 16; ++i) {
        out[2 * i] = itoh[d[i] >> 4];
        out[2 * i + 1] = itoh[d[i] & 0x0f];
    }
    out[MD5_HEX_LENGTH] = '\0';
    return out;
}

// A record as the one-shot digests start it: all zero but the chaining words.
void StartRecord(MD5Context *ctx) {
    md5::ClearRecord(ctx);
    MD5Initialize(ctx);
}

// Digests everything readable from fd, then closes fd unless it is one of the
// standard descriptors, which belong to the process, not to us.
char *__md5FromFile(int fd, char *out, size_t text_len) {
    MD5Context ctx;
    StartRecord(&ctx);

    unsigned char buf[kReadSize];
    ssize_t got;
    for (;;) {
        got = read(fd, buf, sizeof buf);
        if (got > 0) {
            md5::Append(&ctx, buf, static_cast<uint32_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }

    const int read_errno = errno;
    if (fd > 2) close(fd);
    if (got < 0) {
        // close() may have replaced the errno the caller needs to see.
        errno = read_errno;
        return nullptr;
    }

    MD5Finalize(&ctx);
    return MD5GetString(&ctx, out, text_len);
}

}  // namespace

extern "C" {

char *MD5GetString(const MD5Context *ctx, char *out, size_t text_len) {
    if (!TextArgsValid(ctx, out, text_len)) return nullptr;
    return WriteHex(ctx->digest, out);
}

char *MD5DigestToString(const unsigned char digest[16], char *out, size_t text_len) {
    if (!TextArgsValid(digest, out, text_len)) return nullptr;
    return WriteHex(digest, out);
}

unsigned char *MD5StringToDigest(const char *text, unsigned char digest[16]) {
    if (text == nullptr || digest == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // All 32 are checked before any output byte is written, and the scan stops
    // at the first character htoi has no entry for, a NUL among them, so a
    // short string is never read past its end.
    for (unsigned i = 0; i < MD5_HEX_LENGTH; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch < '0' || ch > 'f') {
            errno = EINVAL;
            return nullptr;
        }
    }
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned hi = htoi[static_cast<unsigned char>(text[2 * i]) - '0'];
        const unsigned lo = htoi[static_cast<unsigned char>(text[2 * i + 1]) - '0'];
        digest[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return digest;
}

char *MD5FromData(const void *data, uint32_t len, char *out, size_t text_len) {
    // Null data with a length cannot be digested; refuse it rather than crash.
    if (data == nullptr && len != 0) {
        errno = EINVAL;
        return nullptr;
    }
    MD5Context ctx;
    StartRecord(&ctx);
    md5::Append(&ctx, static_cast<const unsigned char *>(data), len);
    MD5Finalize(&ctx);
    return MD5GetString(&ctx, out, text_len);
}

unsigned char *MD5DigestFromData(const void *data, uint32_t len, unsigned char digest[16]) {
    MD5Context ctx;
    StartRecord(&ctx);
    md5::Append(&ctx, static_cast<const unsigned char *>(data), len);
    MD5Finalize(&ctx);
    std::memcpy(digest, ctx.digest, sizeof ctx.digest);
    return digest;
}

char *MD5FromFile(const char *path, char *out, size_t text_len) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // Close-on-exec: a library in a threaded host must not leak the
    // descriptor into a child another thread starts meanwhile.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return __md5FromFile(fd, out, text_len);
}

}  // extern "C"

// MD5 core (RFC 1321): the caller-owned running digest and the compression
// function. Byte order is fixed by building words from bytes, so the code is
// the same on every host.
#include "md5/md5.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "md5/md5_internal.h"

// The record is shared with C callers and other deliverables; its layout must
// not drift between compilers or between i386 and x86-64.
static_assert(sizeof(MD5Context) == 104, "MD5Context must be 104 bytes");
static_assert(offsetof(MD5Context, state) == 0, "state must come first");
static_assert(offsetof(MD5Context, count) == 16, "count must follow state");
static_assert(offsetof(MD5Context, buffer) == 24, "buffer must follow count");
static_assert(offsetof(MD5Context, digest) == 88, "digest must follow buffer");

namespace {

// 0x80 and zeros: the padding that ends every message.
constexpr unsigned char PADDING[64] = {0x80};

// MD5 is one long chain of dependent steps, so its speed is the latency of a
// step, and x (the word the step before produced) is the input that arrives
// last. Each function is written so that as little as possible waits for x.
//
// F, in Solar Designer's form: y ^ z is ready early, leaving x two operations
// from the result, against three for RFC 1321's (x & y) | (~x & z).
//
// G is RFC 1321's (x & z) | (y & ~z), but with + for |: the two terms never
// share a set bit, so the sum is the same, and a sum lets the compiler add
// y & ~z to the step's accumulator early and x & z last, one operation after
// x arrives. Solar Designer's y ^ (z & (x ^ y)) saves an instruction where
// there is no and-not, but puts x three operations deep; measured, it made
// the whole digest about 10% slower.
//
// H and I: x enters at the outermost operation but one; ~z is ready early.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) + (y & ~z);
}
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

constexpr uint32_t Rotl(uint32_t v, unsigned s) {
    return (v << s) | (v >> (32 - s));
}

// Little-endian word at p, whatever the host's byte order or p's alignment.
inline uint32_t Load32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void Store32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Constant and message word are added before the function result: both are
// ready early, so only the function and the rotation wait on the step before.
#define STEP(f, a, b, c, d, x, t, s) \
    (a) += (x) + (t);                \
    (a) += f((b), (c), (d));         \
    (a) = Rotl((a), (s)) + (b)

// Compresses nblocks consecutive 64-byte blocks into ctx->state. The chaining
// words stay in locals across blocks; nothing but state is written.
void Transform(MD5Context *ctx, const unsigned char *data, size_t nblocks) {
    uint32_t a = ctx->state[0];
    uint32_t b = ctx->state[1];
    uint32_t c = ctx->state[2];
    uint32_t d = ctx->state[3];

    for (; nblocks != 0; --nblocks, data += 64) {
        const uint32_t x0 = Load32(data), x1 = Load32(data + 4), x2 = Load32(data + 8),
                       x3 = Load32(data + 12), x4 = Load32(data + 16), x5 = Load32(data + 20),
                       x6 = Load32(data + 24), x7 = Load32(data + 28), x8 = Load32(data + 32),
                       x9 = Load32(data + 36), x10 = Load32(data + 40), x11 = Load32(data + 44),
                       x12 = Load32(data + 48), x13 = Load32(data + 52), x14 = Load32(data + 56),
                       x15 = Load32(data + 60);
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // Round 1
        STEP(F, a, b, c, d, x0, 0xd76aa478u, 7);
        STEP(F, d, a, b, c, x1, 0xe8c7b756u, 12);
        STEP(F, c, d, a, b, x2, 0x242070dbu, 17);
        STEP(F, b, c, d, a, x3, 0xc1bdceeeu, 22);
        STEP(F, a, b, c, d, x4, 0xf57c0fafu, 7);
        STEP(F, d, a, b, c, x5, 0x4787c62au, 12);
        STEP(F, c, d, a, b, x6, 0xa8304613u, 17);
        STEP(F, b, c, d, a, x7, 0xfd469501u, 22);
        STEP(F, a, b, c, d, x8, 0x698098d8u, 7);
        STEP(F, d, a, b, c, x9, 0x8b44f7afu, 12);
        STEP(F, c, d, a, b, x10, 0xffff5bb1u, 17);
        STEP(F, b, c, d, a, x11, 0x895cd7beu, 22);
        STEP(F, a, b, c, d, x12, 0x6b901122u, 7);
        STEP(F, d, a, b, c, x13, 0xfd987193u, 12);
        STEP(F, c, d, a, b, x14, 0xa679438eu, 17);
        STEP(F, b, c, d, a, x15, 0x49b40821u, 22);

        // Round 2
        STEP(G, a, b, c, d, x1, 0xf61e2562u, 5);
        STEP(G, d, a, b, c, x6, 0xc040b340u, 9);
        STEP(G, c, d, a, b, x11, 0x265e5a51u, 14);
        STEP(G, b, c, d, a, x0, 0xe9b6c7aau, 20);
        STEP(G, a, b, c, d, x5, 0xd62f105du, 5);
        STEP(G, d, a, b, c, x10, 0x02441453u, 9);
        STEP(G, c, d, a, b, x15, 0xd8a1e681u, 14);
        STEP(G, b, c, d, a, x4, 0xe7d3fbc8u, 20);
        STEP(G, a, b, c, d, x9, 0x21e1cde6u, 5);
        STEP(G, d, a, b, c, x14, 0xc33707d6u, 9);
        STEP(G, c, d, a, b, x3, 0xf4d50d87u, 14);
        STEP(G, b, c, d, a, x8, 0x455a14edu, 20);
        STEP(G, a, b, c, d, x13, 0xa9e3e905u, 5);
        STEP(G, d, a, b, c, x2, 0xfcefa3f8u, 9);
        STEP(G, c, d, a, b, x7, 0x676f02d9u, 14);
        STEP(G, b, c, d, a, x12, 0x8d2a4c8au, 20);

        // Round 3
        STEP(H, a, b, c, d, x5, 0xfffa3942u, 4);
        STEP(H, d, a, b, c, x8, 0x8771f681u, 11);
        STEP(H, c, d, a, b, x11, 0x6d9d6122u, 16);
        STEP(H, b, c, d, a, x14, 0xfde5380cu, 23);
        STEP(H, a, b, c, d, x1, 0xa4beea44u, 4);
        STEP(H, d, a, b, c, x4, 0x4bdecfa9u, 11);
        STEP(H, c, d, a, b, x7, 0xf6bb4b60u, 16);
        STEP(H, b, c, d, a, x10, 0xbebfbc70u, 23);
        STEP(H, a, b, c, d, x13, 0x289b7ec6u, 4);
        STEP(H, d, a, b, c, x0, 0xeaa127fau, 11);
        STEP(H, c, d, a, b, x3, 0xd4ef3085u, 16);
        STEP(H, b, c, d, a, x6, 0x04881d05u, 23);
        STEP(H, a, b, c, d, x9, 0xd9d4d039u, 4);
        STEP(H, d, a, b, c, x12, 0xe6db99e5u, 11);
        STEP(H, c, d, a, b, x15, 0x1fa27cf8u, 16);
        STEP(H, b, c, d, a, x2, 0xc4ac5665u, 23);

        // Round 4
        STEP(I, a, b, c, d, x0, 0xf4292244u, 6);
        STEP(I, d, a, b, c, x7, 0x432aff97u, 10);
        STEP(I, c, d, a, b, x14, 0xab9423a7u, 15);
        STEP(I, b, c, d, a, x5, 0xfc93a039u, 21);
        STEP(I, a, b, c, d, x12, 0x655b59c3u, 6);
        STEP(I, d, a, b, c, x3, 0x8f0ccc92u, 10);
        STEP(I, c, d, a, b, x10, 0xffeff47du, 15);
        STEP(I, b, c, d, a, x1, 0x85845dd1u, 21);
        STEP(I, a, b, c, d, x8, 0x6fa87e4fu, 6);
        STEP(I, d, a, b, c, x15, 0xfe2ce6e0u, 10);
        STEP(I, c, d, a, b, x6, 0xa3014314u, 15);
        STEP(I, b, c, d, a, x13, 0x4e0811a1u, 21);
        STEP(I, a, b, c, d, x4, 0xf7537e82u, 6);
        STEP(I, d, a, b, c, x11, 0xbd3af235u, 10);
        STEP(I, c, d, a, b, x2, 0x2ad7d2bbu, 15);
        STEP(I, b, c, d, a, x9, 0xeb86d391u, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }

    ctx->state[0] = a;
    ctx->state[1] = b;
    ctx->state[2] = c;
    ctx->state[3] = d;
}

#undef STEP

}  // namespace

namespace md5 {

void ClearRecord(MD5Context *ctx) {
    // Field by field: compilers then emit a few wide stores, where a memset of
    // the whole record tends to become a slow-starting rep stos.
    std::memset(ctx->state, 0, sizeof ctx->state);
    ctx->count = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
    std::memset(ctx->digest, 0, sizeof ctx->digest);
}

void Append(MD5Context *ctx, const unsigned char *data, uint32_t len) {
    // Also keeps a null data pointer with length 0 away from memcpy.
    if (len == 0) return;

    uint32_t index = static_cast<uint32_t>((ctx->count >> 3) & 63);
    ctx->count += static_cast<uint64_t>(len) << 3;

    const uint32_t room = 64 - index;
    uint32_t i = 0;
    if (len >= room) {
        std::memcpy(ctx->buffer + index, data, room);
        Transform(ctx, ctx->buffer, 1);
        i = room;
        const uint32_t whole = (len - i) / 64;
        if (whole != 0) {
            Transform(ctx, data + i, whole);
            i += whole * 64;
        }
        index = 0;
    }
    std::memcpy(ctx->buffer + index, data + i, len - i);
}

}  // namespace md5

extern "C" {

void MD5Initialize(MD5Context *ctx) {
    ctx->count = 0;
    ctx->state[0] = md5::kInitA;
    ctx->state[1] = md5::kInitB;
    ctx->state[2] = md5::kInitC;
    ctx->state[3] = md5::kInitD;
}

void MD5Append(MD5Context *ctx, const void *data, uint32_t len) {
    md5::Append(ctx, static_cast<const unsigned char *>(data), len);
}

void MD5Transform(MD5Context *ctx, const unsigned char block[64]) {
    // A private copy: the block may lie inside the record itself (its buffer,
    // even its state), and must be read as it was when the call began.
    unsigned char local[64];
    std::memcpy(local, block, sizeof local);
    Transform(ctx, local, 1);
}

void MD5Finalize(MD5Context *ctx) {
    unsigned char length[8];
    for (unsigned i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(ctx->count >> (8 * i));

    const uint32_t index = static_cast<uint32_t>((ctx->count >> 3) & 63);
    const uint32_t pad = index < 56 ? 56 - index : 120 - index;
    md5::Append(ctx, PADDING, pad);
    md5::Append(ctx, length, sizeof length);

    const uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    // Nothing of the message may linger in a record the caller keeps; digest
    // is overwritten whole just below.
    md5::ClearRecord(ctx);
    Store32(ctx->digest, a);
    Store32(ctx->digest + 4, b);
    Store32(ctx->digest + 8, c);
    Store32(ctx->digest + 12, d);
}

}  // extern "C"

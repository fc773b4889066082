// The streaming context: RFC 1321 vectors, splitting, padding boundaries, the
// wipe in MD5Finalize, MD5Transform's bypass and the 64-bit bit count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "md5/md5.h"
#include "md5_oracle.h"

namespace {

// Copies the 16 finalized bytes out of the context so they go through the same Hex as the
// reference digest.
Digest DigestOf(const MD5Context &ctx) {
    Digest d;
    std::memcpy(d.data(), ctx.digest, d.size());
    return d;
}

// Digest of msg fed through MD5Append in the given piece sizes (the rest last).
Digest StreamInPieces(const std::string &msg, const std::vector<size_t> &pieces) {
    // The piece sizes must add up to at most msg.size(); the remainder, possibly zero bytes, is
    // always fed in one last call.
    MD5Context ctx;
    MD5Initialize(&ctx);
    size_t pos = 0;
    for (size_t n : pieces) {
        MD5Append(&ctx, msg.data() + pos, static_cast<uint32_t>(n));
        pos += n;
    }
    MD5Append(&ctx, msg.data() + pos, static_cast<uint32_t>(msg.size() - pos));
    MD5Finalize(&ctx);
    return DigestOf(ctx);
}

std::string PatternMessage(size_t n) {
    std::string s(n, '\0');
    // Byte i is (i * 131 + 7) mod 256, e.g. 7, 138, 13; since 131 is odd, any 256 consecutive
    // bytes are all different.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
    return s;
}

// The final padded block(s) of an n-byte message whose bit count is bits, built
// by the test itself: tail bytes, 0x80, zeros, then bits least significant first.
std::vector<unsigned char> PaddedTail(const unsigned char *tail, size_t n, uint64_t bits) {
    std::vector<unsigned char> out(tail, tail + n);
    out.push_back(0x80);
    while (out.size() % 64 != 56) out.push_back(0);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    return out;
}

// Hex of the chaining words of ctx, each least significant byte first.
std::string StateHex(const MD5Context &ctx) {
    unsigned char b[16];
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            b[4 * w + i] = static_cast<unsigned char>(ctx.state[w] >> 8 * i);
    return Hex(b, 16);
}

struct RfcVector {
    const char *msg;
    const char *hex;
};

const RfcVector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Stream, ReproducesRfc1321Suite) {
    for (const RfcVector &v : kRfcSuite) {
        MD5Context ctx;
        MD5Initialize(&ctx);
        MD5Append(&ctx, v.msg, static_cast<uint32_t>(std::strlen(v.msg)));
        MD5Finalize(&ctx);
        EXPECT_EQ(Hex(DigestOf(ctx)), v.hex) << "message \"" << v.msg << "\"";
    }
}

TEST(Md5Stream, EmptyMessageMatchesExportedEmptyDigest) {
    MD5Context ctx;
    MD5Initialize(&ctx);
    // Finalize with nothing appended must equal both the exported constant and its known hex text.
    MD5Finalize(&ctx);
    EXPECT_EQ(Hex(DigestOf(ctx)), Hex(md5_empty_digest, 16));
    EXPECT_EQ(Hex(md5_empty_digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Stream, EverySplitGivesTheSameDigest) {
    const std::string msg = PatternMessage(300);
    const std::string want = Hex(OpenSslMd5(msg));
    EXPECT_EQ(Hex(StreamInPieces(msg, {})), want) << "one call";
    // 299 single bytes leave one byte for the final call; 63 + 1 ends exactly on the first block
    // boundary, and four 65-byte pieces leave 40 bytes for the last call.
    EXPECT_EQ(Hex(StreamInPieces(msg, std::vector<size_t>(299, 1))), want) << "byte by byte";
    EXPECT_EQ(Hex(StreamInPieces(msg, {63, 1})), want) << "63 + 1";
    EXPECT_EQ(Hex(StreamInPieces(msg, {64, 1})), want) << "64 + 1";
    EXPECT_EQ(Hex(StreamInPieces(msg, {65, 65, 65, 65})), want) << "65 at a time";
    EXPECT_EQ(Hex(StreamInPieces(msg, {0, 10, 0, 128, 0})), want) << "empty pieces between";

    // A fixed seed keeps the random splits reproducible; each piece is at most what is left, so
    // the pieces never overrun the 300 bytes.
    std::mt19937 rng(20240601);
    for (int round = 0; round < 200; ++round) {
        std::vector<size_t> pieces;
        size_t left = msg.size();
        while (left > 0 && rng() % 4 != 0) {
            pieces.push_back(rng() % (left + 1));
            left -= pieces.back();
        }
        EXPECT_EQ(Hex(StreamInPieces(msg, pieces)), want) << "random split round " << round;
    }
}

TEST(Md5Stream, PaddingBoundaryLengths) {
    // 55 takes one byte of padding, 56 spills into a second block, 64 takes 56.
    for (size_t n : {55, 56, 57, 63, 64, 65, 119, 120, 128}) {
        const std::string msg = PatternMessage(n);
        EXPECT_EQ(Hex(StreamInPieces(msg, {})), Hex(OpenSslMd5(msg))) << n << " bytes";
    }
}

TEST(Md5Stream, FinalizeWipesAllButDigest) {
    MD5Context ctx;
    // Filling the context with 0xa5 first means any field Finalize leaves uncleared shows 0xa5
    // rather than zero.
    std::memset(&ctx, 0xa5, sizeof ctx);
    MD5Initialize(&ctx);
    MD5Append(&ctx, "abc", 3);
    MD5Finalize(&ctx);

    const MD5Context zero{};
    EXPECT_EQ(std::memcmp(ctx.state, zero.state, sizeof ctx.state), 0);
    EXPECT_EQ(ctx.count, 0u);
    EXPECT_EQ(std::memcmp(ctx.buffer, zero.buffer, sizeof ctx.buffer), 0);
    EXPECT_EQ(Hex(DigestOf(ctx)), "900150983cd24fb0d6963f7d28e17f72");

    // Initialize after Finalize resets state and count but must keep the digest readable.
    MD5Initialize(&ctx);
    EXPECT_EQ(Hex(DigestOf(ctx)), "900150983cd24fb0d6963f7d28e17f72") << "kept after Initialize";
}

TEST(Md5Stream, InitializeLeavesBufferAndDigestAlone) {
    MD5Context ctx;
    // The 0x3c filler shows that Initialize writes only count and state.
    std::memset(&ctx, 0x3c, sizeof ctx);
    MD5Initialize(&ctx);
    EXPECT_EQ(ctx.count, 0u);
    EXPECT_EQ(StateHex(ctx), "0123456789abcdeffedcba9876543210");
    for (unsigned char b : ctx.buffer) ASSERT_EQ(b, 0x3c);
    for (unsigned char b : ctx.digest) ASSERT_EQ(b, 0x3c);
}

TEST(Md5Stream, AppendOfLengthZeroChangesNothing) {
    MD5Context ctx;
    std::memset(&ctx, 0x5a, sizeof ctx);
    MD5Initialize(&ctx);
    MD5Append(&ctx, "0123456789", 10);
    MD5Context before;
    // The snapshot is taken with 10 bytes buffered, so a zero-length append that touched the
    // buffer or count would differ; the nullptr call checks a null pointer is accepted with length
    // zero.
    std::memcpy(&before, &ctx, sizeof ctx);

    MD5Append(&ctx, "xyz", 0);
    MD5Append(&ctx, nullptr, 0);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
}

TEST(Md5Stream, TransformTouchesOnlyState) {
    MD5Context ctx;
    std::memset(&ctx, 0x11, sizeof ctx);
    MD5Initialize(&ctx);
    MD5Append(&ctx, "abc", 3);
    MD5Context before;
    std::memcpy(&before, &ctx, sizeof ctx);

    const std::string block = PatternMessage(64);
    // MD5Transform processes one 64-byte block directly, so only the chaining state may change;
    // the buffered "abc" and the count stay as they were.
    MD5Transform(&ctx, reinterpret_cast<const unsigned char *>(block.data()));

    EXPECT_NE(std::memcmp(ctx.state, before.state, sizeof ctx.state), 0);
    EXPECT_EQ(ctx.count, before.count);
    EXPECT_EQ(std::memcmp(ctx.buffer, before.buffer, sizeof ctx.buffer), 0);
    EXPECT_EQ(std::memcmp(ctx.digest, before.digest, sizeof ctx.digest), 0);
}

// Because Transform does not add to the count, Finalize pads for 24 bits; the reference applies
// the same raw block and then a hand-built 64-byte padded "abc" block.
TEST(Md5Stream, FinalizeAfterTransformPadsAsIfBlockWasNeverAppended) {
    // A raw block, then the ordinary 3-byte message "abc".
    const unsigned char raw[64] = {'x', 'x', 'x', 'x'};
    MD5Context ctx;
    MD5Initialize(&ctx);
    MD5Transform(&ctx, raw);
    MD5Append(&ctx, "abc", 3);
    MD5Finalize(&ctx);

    // Expected: the same raw block, then "abc" padded for a 24-bit message.
    MD5Context ref;
    MD5Initialize(&ref);
    MD5Transform(&ref, raw);
    const std::vector<unsigned char> tail =
        PaddedTail(reinterpret_cast<const unsigned char *>("abc"), 3, 24);
    ASSERT_EQ(tail.size(), 64u);
    MD5Transform(&ref, tail.data());
    EXPECT_EQ(Hex(DigestOf(ctx)), StateHex(ref));
}

TEST(Md5Stream, BitCountCarriesIntoHighWord) {
    const std::string block = PatternMessage(64);
    MD5Context ctx;
    MD5Initialize(&ctx);
    // 0xfffffe00 is 2^32 - 512 bits; one 64-byte block adds 512 bits, making exactly 2^32, which
    // needs the high 32 bits of the count.
    ctx.count = 0xfffffe00u;  // 2^32 - 512 bits: one block short of the carry
    MD5Append(&ctx, block.data(), 64);
    EXPECT_EQ(ctx.count, UINT64_C(0x100000000));
    MD5Finalize(&ctx);

    MD5Context ref;
    MD5Initialize(&ref);
    MD5Transform(&ref, reinterpret_cast<const unsigned char *>(block.data()));
    // The reference tail is 0x80, zeros and the length bytes 00 00 00 00 01 00 00 00, so a lost
    // carry would give a different digest.
    const std::vector<unsigned char> tail = PaddedTail(nullptr, 0, UINT64_C(0x100000000));
    MD5Transform(&ref, tail.data());
    EXPECT_EQ(Hex(DigestOf(ctx)), StateHex(ref));
}

TEST(Md5Stream, BitCountWrapsModulo2To64) {
    MD5Context ctx;
    MD5Initialize(&ctx);
    // Starting 512 bits short of 2^64, 65 bytes add 520 bits, so the count wraps to 8.
    ctx.count = UINT64_MAX - 511;  // 2^64 - 512 bits
    MD5Append(&ctx, PatternMessage(65).data(), 65);
    EXPECT_EQ(ctx.count, 8u);
}

}  // namespace

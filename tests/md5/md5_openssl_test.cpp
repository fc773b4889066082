// Differential test against OpenSSL: many random messages, lengths, offsets
// and split points; streaming, MD5FromData and MD5DigestFromData must all agree
// with OpenSSL's digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

#include "md5/md5.h"
#include "md5_oracle.h"

namespace {

// Each round hashes one message; over 100000 rounds the two convenience functions are also checked
// on every 16th round, 6250 times.
constexpr int kRounds = 100000;
constexpr size_t kMaxLen = 8192;

// MD5_DIFF_SEED is parsed with base 0, so decimal, 0x hex and leading-0 octal all work; the fixed
// default applies when it is unset, which keeps an unset run reproducible.
uint32_t SeedFromEnvironment() {
    const char *s = std::getenv("MD5_DIFF_SEED");
    return s != nullptr ? static_cast<uint32_t>(std::strtoul(s, nullptr, 0)) : 0x6d643521u;
}

TEST(Md5Differential, RandomMessagesAndSplitsMatchOpenSsl) {
    const uint32_t seed = SeedFromEnvironment();
    std::cout << "MD5_DIFF_SEED=" << seed << " (set it to replay another run)\n";
    std::mt19937 rng(seed);

    // The pool is 64 bytes longer than kMaxLen so that a start offset of up to 63 plus a length of
    // up to 8192 stays inside its 8256 bytes.
    std::vector<unsigned char> pool(kMaxLen + 64);
    for (unsigned char &b : pool) b = static_cast<unsigned char>(rng());

    for (int round = 0; round < kRounds; ++round) {
        // Mostly short messages, where the buffering edge cases live.
        const size_t len = rng() % 10 == 0 ? rng() % (kMaxLen + 1) : rng() % 257;
        const unsigned char *msg = pool.data() + rng() % 64;
        const std::string want = Hex(OpenSslMd5(msg, len));

        MD5Context ctx;
        MD5Initialize(&ctx);
        size_t pos = 0;
        const unsigned cuts = rng() % 5;
        for (unsigned c = 0; c < cuts; ++c) {
            // Each cut takes between zero and all of the bytes still left, so pos never passes len
            // and the final append gets the rest, possibly nothing.
            const size_t n = rng() % (len - pos + 1);
            MD5Append(&ctx, msg + pos, static_cast<uint32_t>(n));
            pos += n;
        }
        MD5Append(&ctx, msg + pos, static_cast<uint32_t>(len - pos));
        MD5Finalize(&ctx);
        ASSERT_EQ(Hex(ctx.digest, 16), want) << "seed " << seed << " round " << round;

        if (round % 16 == 0) {
            char text[33];
            unsigned char digest[16];
            ASSERT_NE(MD5FromData(msg, static_cast<uint32_t>(len), text, 32), nullptr);
            ASSERT_EQ(std::string(text), want) << "seed " << seed << " round " << round;
            MD5DigestFromData(msg, static_cast<uint32_t>(len), digest);
            ASSERT_EQ(Hex(digest, 16), want) << "seed " << seed << " round " << round;
        }
    }
}

}  // namespace

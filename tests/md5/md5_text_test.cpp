// Hex text forms: the 33-byte write whatever the text length, refusals that
// leave the output alone, and reading text back in any case.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "md5/md5.h"
#include "md5_test_support.h"

namespace {

// Lower-case hex of the digest of empty input, 32 characters plus NUL.
constexpr char kEmptyHex[] = "d41d8cd98f00b204e9800998ecf8427e";
constexpr char kCanary = '\x5a';

// An output area of n bytes, all canary, to see exactly what a call wrote.
std::string Canaries(size_t n) {
    return std::string(n, kCanary);
}

// Counts canary bytes from index from to the end, that is, bytes the call left alone.
size_t CountUntouched(const std::string &buf, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < buf.size(); ++i) n += buf[i] == kCanary;
    return n;
}

TEST(Md5Text, EmptyDigestText) {
    char out[33];
    // A text length of 32 with a 33-byte area is the smallest accepted size; the call returns out
    // itself.
    ASSERT_EQ(MD5DigestToString(md5_empty_digest, out, 32), out);
    EXPECT_STREQ(out, kEmptyHex);
}

TEST(Md5Text, GetStringReadsRecordDigest) {
    MD5Context ctx;
    MD5Initialize(&ctx);
    MD5Append(&ctx, "abc", 3);
    MD5Finalize(&ctx);
    char out[33];
    // MD5GetString formats the digest left in the context by Finalize.
    ASSERT_EQ(MD5GetString(&ctx, out, 32), out);
    EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5Text, TextLength32And100WriteExactly33Bytes) {
    for (size_t text_len : {32, 100}) {
        std::string buf = Canaries(text_len + 1);
        ASSERT_NE(MD5DigestToString(md5_empty_digest, &buf[0], text_len), nullptr);
        // The first 33 bytes must be the 32 hex digits and the NUL; with text length 100, the 68
        // bytes after them must still be canaries.
        EXPECT_EQ(buf.substr(0, 33), std::string(kEmptyHex, 33)) << "text length " << text_len;
        EXPECT_EQ(CountUntouched(buf, 33), buf.size() - 33) << "text length " << text_len;

        MD5Context ctx{};
        std::memcpy(ctx.digest, md5_empty_digest, 16);
        std::string buf2 = Canaries(text_len + 1);
        ASSERT_NE(MD5GetString(&ctx, &buf2[0], text_len), nullptr);
        // A zeroed context holding the same digest must give byte for byte the same area, canaries
        // included.
        EXPECT_EQ(buf2, buf) << "text length " << text_len;
    }
}

TEST(Md5Text, TextLength31IsRefusedAndNothingWritten) {
    std::string buf = Canaries(40);
    EXPECT_TRUE(
        FailsWith(EINVAL, [&] { return MD5DigestToString(md5_empty_digest, &buf[0], 31); }));
    MD5Context ctx{};
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5GetString(&ctx, &buf[0], 31); }));
    // All 40 bytes still being canaries shows neither refusal wrote a terminator or partial text.
    EXPECT_EQ(CountUntouched(buf, 0), buf.size());
}

TEST(Md5Text, NullPointersAreRefused) {
    char out[33];
    unsigned char digest[16];
    MD5Context ctx{};
    // Each null pointer, in each argument position shown, must give NULL with errno EINVAL.
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5GetString(nullptr, out, 32); }));
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5GetString(&ctx, nullptr, 32); }));
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5DigestToString(nullptr, out, 32); }));
    EXPECT_TRUE(
        FailsWith(EINVAL, [&] { return MD5DigestToString(md5_empty_digest, nullptr, 32); }));
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5StringToDigest(nullptr, digest); }));
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5StringToDigest(kEmptyHex, nullptr); }));
}

TEST(Md5Text, StringToDigestOfEmptyText) {
    unsigned char digest[16];
    ASSERT_EQ(MD5StringToDigest(kEmptyHex, digest), digest);
    EXPECT_EQ(std::memcmp(digest, md5_empty_digest, 16), 0);
}

TEST(Md5Text, RoundTripOfRandomDigests) {
    // DigestToString is checked against the independent Hex, then read back to the original bytes.
    std::mt19937 rng(7);
    for (int round = 0; round < 1000; ++round) {
        unsigned char in[16], back[16];
        for (unsigned char &b : in) b = static_cast<unsigned char>(rng());
        char text[33];
        ASSERT_NE(MD5DigestToString(in, text, 32), nullptr);
        EXPECT_EQ(std::string(text), Hex(in, 16));
        ASSERT_EQ(MD5StringToDigest(text, back), back);
        ASSERT_EQ(std::memcmp(in, back, 16), 0) << text;
    }
}

TEST(Md5Text, UpperLowerAndMixedCaseReadAlike) {
    const std::string lower = "0123456789abcdefabcdef0123456789";
    std::string upper = lower, mixed = lower;
    for (size_t i = 0; i < lower.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[i])));
        // Every third character, from index 0, is upper-cased to mix cases within one text.
        if (i % 3 == 0) mixed[i] = upper[i];
    }
    unsigned char a[16], b[16], c[16];
    ASSERT_NE(MD5StringToDigest(lower.c_str(), a), nullptr);
    ASSERT_NE(MD5StringToDigest(upper.c_str(), b), nullptr);
    ASSERT_NE(MD5StringToDigest(mixed.c_str(), c), nullptr);
    EXPECT_EQ(Hex(a, 16), lower);
    EXPECT_EQ(Hex(b, 16), lower);
    EXPECT_EQ(Hex(c, 16), lower);
}

TEST(Md5Text, NonHexCharactersInsideTheRangeCountAsZero) {
    const std::string base = "f1f2f3f4f5f6f7f8f9fafbfcfdfeff10";
    // Characters from '0' to 'f' that are not hex digits, such as ':' or 'G', read as 0: base with
    // ':' at position 0 must give "01f2..." just as "01f2..." itself would.
    for (int ch = '0'; ch <= 'f'; ++ch) {
        if (std::isxdigit(ch)) continue;
        // Positions 0 and 1 cover the high and low half of the first byte, 17 a middle byte and 31
        // the last.
        for (size_t pos : {0, 1, 17, 31}) {
            std::string text = base, zeroed = base;
            text[pos] = static_cast<char>(ch);
            zeroed[pos] = '0';
            unsigned char got[16];
            ASSERT_EQ(MD5StringToDigest(text.c_str(), got), got) << text;
            EXPECT_EQ(Hex(got, 16), zeroed) << text;
        }
    }
}

TEST(Md5Text, CharactersOutsideTheRangeAreRefusedAndNothingWritten) {
    const std::string base = "0123456789abcdef0123456789abcdef";
    // Byte 0 at position 0 or 15 shortens the string; every case must be refused with the 0xee
    // pattern intact.
    for (int ch = 0; ch < 256; ++ch) {
        if (ch >= '0' && ch <= 'f') continue;
        for (size_t pos : {0, 15, 31}) {
            std::string text = base;
            text[pos] = static_cast<char>(ch);
            unsigned char out[16];
            std::memset(out, 0xee, sizeof out);
            EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5StringToDigest(text.c_str(), out); }))
                << "char " << ch;
            for (unsigned char b : out) ASSERT_EQ(b, 0xee) << "char " << ch << " at " << pos;
        }
    }
}

TEST(Md5Text, ShortTextIsRefusedWithoutReadingPastItsEnd) {
    // Exactly-sized heap copy: a read past the NUL is caught by the sanitizer.
    const char src[] = "d41d8cd98f00b204";
    // The copy is exactly 17 bytes, 16 digits and the NUL, and the zeroed output must stay zero
    // after the refusal.
    std::unique_ptr<char[]> text(new char[sizeof src]);
    std::memcpy(text.get(), src, sizeof src);
    unsigned char out[16] = {};
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5StringToDigest(text.get(), out); }));
    for (unsigned char b : out) EXPECT_EQ(b, 0);
}

TEST(Md5Text, CharactersAfterThe32ndAreIgnored) {
    // Only the first 32 characters are read, so a non-hex "zz" and a control byte after them are
    // accepted.
    const std::string text = std::string(kEmptyHex) + "zz\x01";
    unsigned char out[16];
    ASSERT_EQ(MD5StringToDigest(text.c_str(), out), out);
    EXPECT_EQ(std::memcmp(out, md5_empty_digest, 16), 0);
}

}  // namespace

// One-shot digests of memory: results, refusals, and that the data is digested
// before the text arguments are looked at.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "md5/md5.h"
#include "md5_oracle.h"

namespace {

TEST(Md5FromData, EmptyData) {
    char out[33];
    ASSERT_EQ(MD5FromData("", 0, out, 32), out);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_EQ(MD5FromData(nullptr, 0, out, 32), out) << "null data of length 0 is empty data";
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5FromData, MatchesOpenSslAcrossBlockSizes) {
    std::string data(5000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i ^ (i >> 8));
    for (size_t n : {1, 55, 56, 64, 65, 4095, 4096, 5000}) {
        char out[33];
        ASSERT_NE(MD5FromData(data.data(), static_cast<uint32_t>(n), out, 32), nullptr);
        EXPECT_EQ(std::string(out), Hex(OpenSslMd5(data.data(), n))) << n << " bytes";

        unsigned char digest[16];
        ASSERT_EQ(MD5DigestFromData(data.data(), static_cast<uint32_t>(n), digest), digest);
        EXPECT_EQ(Hex(digest, 16), std::string(out)) << n << " bytes";
    }
}

TEST(Md5FromData, UnalignedDataGivesTheSameDigest) {
    alignas(16) char raw[16 + 200];
    for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<char>(i * 37);
    for (size_t offset = 0; offset < 8; ++offset) {
        char out[33];
        ASSERT_NE(MD5FromData(raw + offset, 200, out, 32), nullptr);
        EXPECT_EQ(std::string(out), Hex(OpenSslMd5(raw + offset, 200))) << "offset " << offset;
    }
}

TEST(Md5FromData, BadTextArgumentsAreRefused) {
    std::string buf(40, 'Q');
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5FromData("abc", 3, &buf[0], 31); }));
    EXPECT_EQ(buf, std::string(40, 'Q'));
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5FromData("abc", 3, nullptr, 32); }));
}

TEST(Md5FromData, NullDataWithLengthIsRefused) {
    std::string buf(40, 'Q');
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5FromData(nullptr, 10, &buf[0], 32); }));
    EXPECT_EQ(buf, std::string(40, 'Q'));
}

using Md5FromDataDeathTest = ::testing::Test;

TEST_F(Md5FromDataDeathTest, DataIsDigestedBeforeTextArgumentsAreChecked) {
    // Data running into an inaccessible page: with the text length refused,
    // only a call that reads the data first can fault.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char *base = static_cast<char *>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    char *data = base + page - 32;
    char out[33];
    EXPECT_DEATH(MD5FromData(data, 64, out, 31), "");
    // The same read within bounds survives and is refused for its text length.
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5FromData(data, 32, out, 31); }));
    munmap(map, 2 * page);
}

}  // namespace

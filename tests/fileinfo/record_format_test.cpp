// The hand-written formatter against printf with the documented formats,
// over values at the edges of each field.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fileinfo/scan_output.h"
#include "printf_record.h"

namespace {

std::string viaPrintf(const std::string &path, const struct stat &st, bool long_layout,
                      const char *pathid) {
    // This wraps the printf oracle so that both sides of a comparison take the pathid as a C
    // string.
    return printfRecord(path, st, long_layout, pathid);
}

std::string formatted(const std::string &path, const struct stat &st, bool long_layout,
                      const char *pathid) {
    // The buffer holds only kLineOverhead plus the path, so a formatter that needs more than the
    // declared overhead would run past the vector.
    std::vector<char> out(kLineOverhead + path.size());
    // formatRecord's return value is taken as the number of bytes it wrote and becomes the
    // string's length.
    return {out.data(), formatRecord(out.data(), path, st, long_layout, pathid)};
}

// Each file type is paired with edge rights bits and with times of zero, ±1 and both extremes. The
// uid, link count and size are at their maximum and the gid is 0.
TEST(RecordFormat, EdgeValuesMatchPrintf) {
    struct stat st {};
    const auto time_max = std::numeric_limits<time_t>::max();
    const auto time_min = std::numeric_limits<time_t>::min();
    for (const mode_t mode : {S_IFREG | 0u, S_IFDIR | 07777u, S_IFLNK | 0777u, S_IFIFO | 01u,
                              S_IFSOCK | 04000u, S_IFCHR | 0644u, S_IFBLK | 02000u}) {
        for (const time_t t : {time_t{0}, time_t{-1}, time_t{1}, time_max, time_min}) {
            st.st_mode = mode;
            st.st_uid = std::numeric_limits<uid_t>::max();
            st.st_gid = 0;
            st.st_nlink = static_cast<nlink_t>(std::numeric_limits<nlink_t>::max());
            st.st_atim.tv_sec = t;
            // ~t makes mtime the bitwise complement of atime: 0 becomes -1, and max becomes min.
            st.st_mtim.tv_sec = ~t;
            // Halving gives ctime a third value near each edge, for example min/2.
            st.st_ctim.tv_sec = t / 2;
            st.st_size = std::numeric_limits<off_t>::max();
            for (const bool long_layout : {false, true}) {
                EXPECT_EQ(formatted("p", st, long_layout, ""), viaPrintf("p", st, long_layout, ""));
            }
        }
    }
}

TEST(RecordFormat, RandomValuesMatchPrintf) {
    // A fixed seed makes any failure repeat with the same values.
    std::mt19937_64 random(20261208);
    struct stat st {};
    const std::string id(32, 'c');
    for (int i = 0; i < 20000; ++i) {
        st.st_mode = static_cast<mode_t>(random());
        st.st_uid = static_cast<uid_t>(random());
        st.st_gid = static_cast<gid_t>(random());
        st.st_nlink = static_cast<nlink_t>(random());
        st.st_atim.tv_sec = static_cast<time_t>(random());
        // Shifting by i % 64 spreads mtime over every width, from full 64-bit values down to 0 or
        // 1.
        st.st_mtim.tv_sec = static_cast<time_t>(random() >> (i % 64));
        // ctime runs from 0 down to -999, so it is never positive.
        st.st_ctim.tv_sec = static_cast<time_t>(-static_cast<long long>(random() % 1000));
        st.st_size = static_cast<off_t>(random() >> 1);
        const std::string path = "dir/" + std::to_string(random());
        // ASSERT stops at the first mismatch instead of reporting thousands. Even iterations use
        // the long layout.
        ASSERT_EQ(formatted(path, st, i % 2 == 0, id.c_str()),
                  viaPrintf(path, st, i % 2 == 0, id.c_str()));
    }
}

TEST(RecordFormat, LongestPathFitsTheDeclaredOverhead) {
    struct stat st {};
    st.st_mode = S_IFREG | 07777;
    st.st_uid = st.st_gid = std::numeric_limits<uid_t>::max();
    st.st_nlink = std::numeric_limits<nlink_t>::max();
    // Each of the three times set to -1 prints as twenty digits, the widest a time can print.
    st.st_atim.tv_sec = st.st_mtim.tv_sec = st.st_ctim.tv_sec = -1;
    st.st_size = std::numeric_limits<off_t>::max();
    const std::string path(4351, 'p');
    const std::string id(32, 'f');
    EXPECT_EQ(formatted(path, st, true, id.c_str()), viaPrintf(path, st, true, id.c_str()));
    // The line must fit the buffer size that callers reserve: kLineOverhead plus the path.
    EXPECT_LE(formatted(path, st, true, id.c_str()).size(), kLineOverhead + path.size());
}

TEST(ErrorFormat, BothLayoutsMatchPrintf) {
    for (const bool long_layout : {false, true}) {
        // The errno values include a negative one, and strerror gives a message for each value.
        for (const int err : {1, 13, 36, 4095, -5}) {
            // The path holds '|' and a line break, and both must pass through as printf writes
            // them.
            const std::string path = "a|b\nc";
            const char *message = std::strerror(err);
            char expected[256];
            std::snprintf(expected, sizeof expected,
                          long_layout ? "0|||||||||%d|%s||%s\n" : "0|||||||||%d|%s|%s\n", err,
                          message, path.c_str());
            char out[256];
            const std::size_t len = formatError(out, path, err, message, long_layout);
            EXPECT_EQ(std::string(out, len), expected);
        }
    }
}

}  // namespace

// One-shot digests of files, checked against md5sum: read-size boundaries, a
// large file, failures of open and read, and descriptor hygiene.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "md5/md5.h"
#include "md5_test_support.h"

namespace {

namespace fs = std::filesystem;

// Counts the entries of /proc/self/fd whose names do not start with '.', which skips "." and "..".
// The count includes the descriptor opendir holds, but that is the same on every call, so before
// and after counts compare. It returns -1 when /proc cannot be opened.
int CountOpenDescriptors() {
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (const dirent *e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

// The first word md5sum prints for path, or "" if it could not be run.
std::string Md5sumOf(const std::string &path) {
    // The path is single-quoted for the shell. With input given by redirection, the first 32
    // characters of the line are the hex digest; a shorter line yields a shorter string.
    const std::string cmd = "md5sum < '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "";
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return got ? std::string(line, strnlen(line, 32)) : "";
}

class Md5FromFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, hence &tmpl[0]. Each test gets its own folder, and
        // TearDown removes it through an error_code so that removal never throws.
        const char *tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/md5-test-XXXXXX";
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr) << std::strerror(errno);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Writes bytes to a new file in the test folder and returns its path.
    std::string WriteFile(const std::string &name, const std::vector<char> &bytes) {
        const std::string path = dir_ + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        // When fopen fails, the path is still returned, so the test goes on and fails again where
        // it reads the file.
        if (f == nullptr) return path;
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        EXPECT_EQ(std::fclose(f), 0);
        return path;
    }

    static std::vector<char> RandomBytes(size_t n, unsigned seed) {
        // The seed makes each size's bytes repeatable; each rng() value is cut down to a char.
        std::mt19937 rng(seed);
        std::vector<char> v(n);
        for (char &c : v) c = static_cast<char>(rng());
        return v;
    }

    std::string dir_;
};

TEST_F(Md5FromFileTest, EmptyFile) {
    const std::string path = WriteFile("empty", {});
    char out[33];
    ASSERT_EQ(MD5FromFile(path.c_str(), out, 32), out);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(Md5FromFileTest, SizesAroundTheReadBufferMatchMd5sumAndFromData) {
    // Sizes sit one below, at and one above 32768 and 65536, and each digest must equal both
    // md5sum's and MD5FromData's.
    for (size_t size : {1, 32767, 32768, 32769, 65536, 65537}) {
        const std::vector<char> bytes = RandomBytes(size, static_cast<unsigned>(size));
        const std::string path = WriteFile("f" + std::to_string(size), bytes);
        char from_file[33], from_data[33];
        ASSERT_EQ(MD5FromFile(path.c_str(), from_file, 32), from_file) << size;
        ASSERT_NE(MD5FromData(bytes.data(), static_cast<uint32_t>(size), from_data, 32), nullptr);
        EXPECT_EQ(std::string(from_file), Md5sumOf(path)) << size << " bytes";
        EXPECT_STREQ(from_file, from_data) << size << " bytes";
    }
}

TEST_F(Md5FromFileTest, LargeFileMatchesMd5sum) {
    // 300 MiB: well past 2^31 bits, so the bit count needs its high word.
    const std::string path = dir_ + "/large";
    std::vector<char> chunk = RandomBytes(1 << 20, 300);
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (unsigned i = 0; i < 300; ++i) {
        std::memcpy(chunk.data(), &i, sizeof i);  // no two chunks alike
        ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
    }
    ASSERT_EQ(std::fclose(f), 0);

    char out[33];
    ASSERT_EQ(MD5FromFile(path.c_str(), out, 32), out);
    EXPECT_EQ(std::string(out), Md5sumOf(path));
}

TEST_F(Md5FromFileTest, TextArgumentsAreCheckedAfterTheFileIsReadAndClosed) {
    const std::string path = WriteFile("abc", {'a', 'b', 'c'});
    const int before = CountOpenDescriptors();
    // Filling buf with 'Q' shows that a refused call writes nothing. The equal descriptor counts
    // show that the file was closed even when the call was refused.
    std::string buf(40, 'Q');
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5FromFile(path.c_str(), &buf[0], 31); }));
    EXPECT_EQ(buf, std::string(40, 'Q'));
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5FromFile(path.c_str(), nullptr, 32); }));
    EXPECT_EQ(CountOpenDescriptors(), before);

    // A directory fails in its read, which comes before the text length check.
    EXPECT_TRUE(FailsWith(EISDIR, [&] { return MD5FromFile(dir_.c_str(), &buf[0], 31); }));
}

TEST_F(Md5FromFileTest, NullPathIsRefused) {
    char out[33];
    EXPECT_TRUE(FailsWith(EINVAL, [&] { return MD5FromFile(nullptr, out, 32); }));
}

TEST_F(Md5FromFileTest, MissingPathGivesTheOpenError) {
    const std::string path = dir_ + "/no-such-file";
    char out[33];
    EXPECT_TRUE(FailsWith(ENOENT, [&] { return MD5FromFile(path.c_str(), out, 32); }));
    // With a length of 31, the open error still wins over the text check.
    EXPECT_TRUE(FailsWith(ENOENT, [&] { return MD5FromFile(path.c_str(), out, 31); }))
        << "open fails before text checks";
}

TEST_F(Md5FromFileTest, DirectoryGivesTheReadErrorAndIsClosed) {
    const int before = CountOpenDescriptors();
    // A positive count shows that /proc was readable, so the later equality is not between two -1
    // values.
    ASSERT_GT(before, 0);
    std::string buf(40, 'Q');
    EXPECT_TRUE(FailsWith(EISDIR, [&] { return MD5FromFile(dir_.c_str(), &buf[0], 32); }));
    EXPECT_EQ(buf, std::string(40, 'Q'));
    EXPECT_EQ(CountOpenDescriptors(), before);
}

TEST_F(Md5FromFileTest, FileOpenedAsStandardInputIsLeftOpen) {
    const std::vector<char> bytes = RandomBytes(1000, 1);
    const std::string path = WriteFile("stdin", bytes);
    char want[33];
    ASSERT_NE(MD5FromData(bytes.data(), 1000, want, 32), nullptr);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);

    // The child reports only through its exit status; the message below explains each code. After
    // close(0), MD5FromFile's open gets descriptor 0, and fstat then checks that descriptor 0 is
    // still open on the same inode and device.
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // Child: the lowest free descriptor is 0 once standard input is closed.
        close(0);
        char out[33];
        if (MD5FromFile(path.c_str(), out, 32) != out || std::strcmp(out, want) != 0) _exit(2);
        struct stat on0;
        if (fstat(0, &on0) != 0) _exit(3);  // closed
        if (on0.st_ino != st.st_ino || on0.st_dev != st.st_dev) _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED is false if the child died from a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: wrong digest, 3: descriptor 0 closed, 4: other file";
}

}  // namespace

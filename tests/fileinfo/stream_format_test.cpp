// The exact bytes of record lines, error lines, header and trailer.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "scan_fixture.h"

namespace {

using StreamFormat = ScanTest;

// Sets access and modification times to whole seconds; with AT_SYMLINK_NOFOLLOW a symbolic link's
// own times change, not its target's. A failed call fails the test, naming the path, but an ASSERT
// here returns only from this helper.
void setTimes(const std::string &path, time_t atime, time_t mtime) {
    const struct timespec times[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The type field is the decimal st_mode file type (32768 a regular file, 16384 a directory), and
// the rights are four zero-filled octal digits, so mode 0 is written "0000". The leading "\n"
// makes each match start at the beginning of a line.
TEST_F(StreamFormat, SpecialRightsAreZeroFilledOctal) {
    tree.file("setuid", "", 04755);
    tree.file("none", "", 0);
    tree.dir("sticky", 01777);
    tree.file("setgid", "", 02711);
    const auto result = run({"setuid", "none", "sticky", "setgid"});
    EXPECT_NE(result.out.find("\n32768|4755|"), std::string::npos);
    EXPECT_NE(result.out.find("\n32768|0000|"), std::string::npos);
    EXPECT_NE(result.out.find("\n16384|1777|"), std::string::npos);
    EXPECT_NE(result.out.find("\n32768|2711|"), std::string::npos);
    expectSameAsModel({"setuid", "none", "sticky", "setgid"}, {});
}

TEST_F(StreamFormat, TimeBeforeEpochIsWrittenAsUnsigned) {
    tree.file("old");
    // A time of -1 seconds is written as its 64-bit two's complement, 2^64 - 1 =
    // 18446744073709551615, and -2 as one less.
    setTimes(tree.path("old"), -1, -2);
    const auto result = run({"old"});
    EXPECT_NE(result.out.find("|18446744073709551615|18446744073709551614|"), std::string::npos)
        << result.out;
    expectSameAsModel({"old"}, {});
}

TEST_F(StreamFormat, TimesAfter2038AndSizesOver4GiBAreExact) {
    tree.file("big");
    // The file is extended to 5 << 30 = 5368709120 bytes, which does not fit in 32 bits.
    ASSERT_EQ(truncate(tree.path("big").c_str(), 5LL << 30), 0);
    setTimes(tree.path("big"), 4102444800, 4102444801);  // 2100-01-01
    const auto result = run({"big"});
    EXPECT_NE(result.out.find("|4102444800|4102444801|"), std::string::npos) << result.out;
    // After the size, the errno and error fields are empty on a record line, then the path.
    EXPECT_NE(result.out.find("|5368709120|||big\n"), std::string::npos) << result.out;
    // The trailer counts one file, no directories and no other objects, and sums the bytes,
    // 5368709120.
    EXPECT_NE(result.out.find("\n1|0|0|5368709120\n"), std::string::npos);
    expectSameAsModel({"big"}, {});
}

// Names holding the field separator, a line feed or a tab are compared whole with the model, both
// as a listing and with identifiers, and once given directly as an operand.
TEST_F(StreamFormat, PathsWithSeparatorsAndLineBreaksStayWhole) {
    tree.dir("d");
    tree.file("d/a|b", "x");
    tree.file("d/line\nbreak", "yy");
    tree.file("d/tab\there");
    reference::Options options;
    options.list = true;
    expectSameAsModel({"d"}, options);
    options.ids = true;
    expectSameAsModel({"d", "d/a|b"}, options);
}

TEST_F(StreamFormat, IdentifierLayoutHasThirteenColumnsAndEmptyIdOnErrors) {
    tree.dir("d");
    tree.file("d/x", "data");
    // With -g the header gains the pathid column before path. The error line for "missing" keeps
    // every value field empty, including the identifier, and carries errno 2 with its message.
    const auto result = run({"-gl", "d", "missing"});
    const std::string header_line =
        "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|path\n";
    EXPECT_NE(result.out.find(header_line), std::string::npos);
    EXPECT_NE(result.out.find("|" + reference::md5Hex("d") + "|d\n"), std::string::npos);
    EXPECT_NE(result.out.find("|" + reference::md5Hex("d/x") + "|d/x\n"), std::string::npos);
    EXPECT_NE(result.out.find("0|||||||||2|No such file or directory||missing\n"),
              std::string::npos);
}

TEST_F(StreamFormat, EveryTypeUnderAllAndOnlyFilesAndDirsOtherwise) {
    tree.dir("d");
    tree.file("d/f", "12345");
    tree.fifo("d/fifo");
    tree.symlink("f", "d/link");
    tree.symlink("/nonexistent", "d/dangling");
    // A socket, bound to a name in the tree.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    // The socket's name stays in the tree after close, so the scan meets a socket node. sun_path
    // must hold the path and its terminating NUL, hence the strict size check.
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socket_path = tree.path("d/sock");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(sock);

    reference::Options options;
    options.list = true;
    expectSameAsModel({"d", "/dev/null"}, options);
    options.all = true;
    expectSameAsModel({"d", "/dev/null"}, options);
    const auto result = run({"-al", "d", "/dev/null"});
    // Under -a the trailer counts five "other" objects: the FIFO, both links, the socket and
    // /dev/null. The bytes are those of d/f, "12345". The types are 8192 for a character device,
    // 49152 for a socket and 4096 for a FIFO.
    EXPECT_NE(result.out.find("\n1|1|5|5\n"), std::string::npos) << result.out;  // 4 here, 1 device
    EXPECT_NE(result.out.find("\n8192|"), std::string::npos);   // the character device
    EXPECT_NE(result.out.find("\n49152|"), std::string::npos);  // the socket
    EXPECT_NE(result.out.find("\n4096|"), std::string::npos);   // the FIFO
}

TEST_F(StreamFormat, DirectorySizeIsWrittenButNotAddedToBytes) {
    tree.dir("d");
    tree.file("d/f", std::string(1000, 'x'));
    const auto result = run({"-l", "d"});
    // The trailer's byte total is 1000, the file's size alone, even though the directory's record
    // carries a size of its own.
    EXPECT_NE(result.out.find("\n1|1|0|1000\n"), std::string::npos) << result.out;
}

TEST_F(StreamFormat, EmptyRunWritesHeaderAndZeroTrailer) {
    // With no operands the output is just the identifier header and a trailer of zeros.
    EXPECT_EQ(run({"-g"}).out, reference::header(true) + "@files|dir|other|bytes\n0|0|0|0\n");
}

}  // namespace

namespace {

// The identifier is the digest of the path text on the line, not of the object.
TEST_F(StreamFormat, IdentifiersFollowThePathText) {
    tree.dir("d");
    tree.file("d/x");
    const auto out = run({"-g", "d", "d/", "./d"}).out;
    const std::string ids[] = {reference::md5Hex("d"), reference::md5Hex("d/"),
                               reference::md5Hex("./d")};
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(out.find("|" + ids[0] + "|d\n"), std::string::npos);
    EXPECT_NE(out.find("|" + ids[1] + "|d/\n"), std::string::npos);
    EXPECT_NE(out.find("|" + ids[2] + "|./d\n"), std::string::npos);

    // An access time ahead of the other times is not moved by reading d, so
    // that the two listings below can be compared whole.
    const time_t now = time(nullptr);
    setTimes(tree.path("d"), now + 3600, now - 10);
    const auto listed = run({"-gl", "./d"}).out;
    EXPECT_NE(listed.find("|" + reference::md5Hex("./d/x") + "|./d/x\n"), std::string::npos);
    // The digest of the bare name "x" appears nowhere, and a second run gives the same bytes.
    EXPECT_EQ(listed.find(reference::md5Hex("x")), std::string::npos);
    EXPECT_EQ(run({"-gl", "./d"}).out, listed);  // the same tree gives the same identifiers
}

}  // namespace

// The C interface around the corpus: its calls in every state, read errors,
// streams far larger than the reader's buffers, and use from C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "md5/md5.h"
#include "stream_dump.h"

// These are declared with C linkage; comparing the first with sizeof(ScanRecord) here shows
// whether both languages lay the record out the same way.
extern "C" size_t scan_reader_c_record_size(void);
extern "C" long long scan_reader_c_file_bytes(FILE *file, char *message, size_t message_size);

namespace {

using stream_dump::Transport;

const std::string kHeader13 =
    "@BaScanResult\n@Version 1.0\n@MaximumLineLength 65536\n"
    "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|path\n";

// Gives the MD5 hex digest of the path, the value that the pathid column must hold for that path.
std::string pathid(const std::string &path) {
    char hex[MD5_HEX_LENGTH + 1];
    MD5FromData(path.data(), static_cast<uint32_t>(path.size()), hex, MD5_HEX_LENGTH);
    return hex;
}

// The file as a FILE* at its start.
FILE *fileWith(const std::string &bytes) {
    // rewind returns the read position to byte 0 after the write, so the reader sees the bytes
    // from their start.
    FILE *file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    return file;
}

TEST(ReaderCalls, RepeatTheirResultsAndShowTotalsOnlyAtTheEnd) {
    const std::string path = std::string(STREAMS_DIR) + "/good-13-columns.stream";
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ScanReader *reader = ScanReaderFromFile(file);
    // Before anything is read the reader reports zero columns.
    EXPECT_EQ(ScanReaderColumns(reader), 0);
    ScanRecord record;
    // Next reads the header when it has not been read yet, so a later ReadHeader returns 0 and the
    // column count is already 13.
    ASSERT_EQ(ScanReaderNext(reader, &record), 1);  // reads the header itself
    EXPECT_EQ(ScanReaderReadHeader(reader), 0);
    EXPECT_EQ(ScanReaderColumns(reader), 13);
    EXPECT_EQ(std::string(record.text, record.text_length),
              "16384|0755|0|0|3|1700000000|1700000001|1700000002|4096|||"
              "8277e0910d750195b448797616e091ad|d");
    EXPECT_STREQ(record.path, "d");
    EXPECT_STREQ(record.error_text, "");
    // Totals stay null until the trailer has been read.
    EXPECT_EQ(ScanReaderTotals(reader), nullptr);
    int result;
    while ((result = ScanReaderNext(reader, &record)) == 1) {
    }
    // 0 marks the end and a further Next keeps returning 0; only then are the totals, 123 bytes
    // here, available.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ScanReaderNext(reader, &record), 0);
    ASSERT_NE(ScanReaderTotals(reader), nullptr);
    EXPECT_EQ(ScanReaderTotals(reader)->bytes, 123u);
    EXPECT_STREQ(ScanReaderError(reader), "");
    ScanReaderClose(reader);
    fclose(file);
}

TEST(ReaderCalls, FailureIsFinal) {
    FILE *file = fileWith("@BaScanResult\n@Version 2\n");
    ScanReader *reader = ScanReaderFromFile(file);
    ScanRecord record;
    EXPECT_EQ(ScanReaderNext(reader, &record), -1);
    EXPECT_EQ(ScanReaderReadHeader(reader), -1);
    EXPECT_EQ(ScanReaderNext(reader, &record), -1);
    EXPECT_EQ(ScanReaderColumns(reader), 0);
    EXPECT_STREQ(ScanReaderError(reader), "line 2: unsupported version (expected @Version 1.0)");
    ScanReaderClose(reader);
    fclose(file);
}

TEST(ReaderCalls, NullArguments) {
    errno = 0;
    EXPECT_EQ(ScanReaderFromFile(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    ScanRecord record;
    EXPECT_EQ(ScanReaderNext(nullptr, &record), -1);
    EXPECT_EQ(ScanReaderReadHeader(nullptr), -1);
    EXPECT_STREQ(ScanReaderError(nullptr), "");
    EXPECT_EQ(ScanReaderTotals(nullptr), nullptr);
    ScanReaderClose(nullptr);
    // A reader on fd -1 is still created; the null record is refused with -1 before any read.
    ScanReader *reader = ScanReaderFromFd(-1);
    EXPECT_EQ(ScanReaderNext(reader, nullptr), -1);
    EXPECT_STREQ(ScanReaderError(reader), "");  // a caller's mistake is not the stream's
    ScanReaderClose(reader);
}

TEST(ReadErrors, CarryTheSystemMessageAndNoLineNumber) {
    const int dir = open("/", O_RDONLY | O_DIRECTORY);
    ScanReader *reader = ScanReaderFromFd(dir);
    // Reading a directory fails with EISDIR; the X line carries the system's text and no "line N:"
    // prefix, unlike format errors.
    EXPECT_EQ(stream_dump::dump(reader), "X read error: Is a directory\n");
    ScanReaderClose(reader);
    close(dir);
    reader = ScanReaderFromFd(-1);
    EXPECT_EQ(stream_dump::dump(reader), "X read error: Bad file descriptor\n");
    ScanReaderClose(reader);
}

// Records whose lines and paths far outgrow the read buffer, some of them at
// the largest line length, so that lines straddle every kind of boundary.
TEST(LongStreams, EveryRecordComesBackWhole) {
    std::string stream = kHeader13;
    std::string expected = "columns 13\n";
    std::uint64_t bytes = 0;
    std::uint64_t line = 5;
    for (int i = 0; i < 400; ++i) {
        // Every i with i % 50 == 7 (7, 57, ...) gets 65416 bytes, so with the other columns the
        // line nears the 65536 limit; the rest get i*37 % 3000 + 1 bytes, e.g. 701 for i = 100.
        const std::size_t length =
            i % 50 == 7 ? 65536 - 120 : static_cast<std::size_t>(i * 37 % 3000 + 1);
        std::string path = "p" + std::to_string(i) + std::string(length, 'x');
        // The index prefix makes the paths differ; resize then cuts each to exactly length bytes.
        path.resize(length);
        std::string escaped = path;
        // The stream carries this newline raw, so the record spans two physical lines, while the
        // dump shows it as \x0a.
        if (i % 3 == 0) {
            path[length / 2] = '\n';
            escaped = path.substr(0, length / 2) + "\\x0a" + path.substr(length / 2 + 1);
        }
        const std::string size = std::to_string(i);
        stream += "32768|0644|0|0|1|0|0|0|" + size + "|||" + pathid(path) + "|" + path + "\n";
        expected += "R " + std::to_string(line) + " 32768 0644 0 0 1 0 0 0 " + size + " " +
                    pathid(path) + " " + escaped + "\n";
        // Line numbers start at 5 and advance by two for a record with a raw newline.
        line += i % 3 == 0 ? 2 : 1;
        bytes += static_cast<std::uint64_t>(i);
    }
    // 400 regular files and no others; bytes is the sum 0 + 1 + ... + 399 = 79800.
    const std::string totals = "400|0|0|" + std::to_string(bytes);
    stream += "@files|dir|other|bytes\n" + totals + "\n";
    expected += "T 400 0 0 " + std::to_string(bytes) + "\n";
    for (const Transport transport : {Transport::kFileDescriptor, Transport::kFilePointer}) {
        EXPECT_EQ(stream_dump::dumpThrough(transport, stream), expected);
    }
}

TEST(LongStreams, HeaderLineBeyondEveryLimitIsNotAStream) {
    const std::string stream = std::string(70000, '@') + "\n";
    EXPECT_EQ(stream_dump::dumpThrough(Transport::kFileDescriptor, stream),
              "X line 1: not a scan result stream (expected @BaScanResult)\n");
}

TEST(FromC, RecordLayoutAndCallsMatch) {
    EXPECT_EQ(scan_reader_c_record_size(), sizeof(ScanRecord));
    char message[256];
    FILE *file = fileWith(kHeader13 + "32768|0644|0|0|1|0|0|0|42|||" + pathid("f") +
                          "|f\n@files|dir|other|bytes\n1|0|0|42\n");
    // The helper returns the trailer's byte total, 42 here, or -1 with the reader's message copied
    // into message.
    EXPECT_EQ(scan_reader_c_file_bytes(file, message, sizeof message), 42);
    fclose(file);
    file = fileWith(kHeader13);
    EXPECT_EQ(scan_reader_c_file_bytes(file, message, sizeof message), -1);
    EXPECT_STREQ(message, "line 5: truncated: the stream ends without its trailer");
    fclose(file);
}

}  // namespace

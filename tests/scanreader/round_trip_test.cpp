// treescan over a tree of hostile names, read back: every record is what
// lstat says of its path, and the totals are what the tree holds. Operands
// longer than the path limit, read back by every tool of ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "scanreader/scan_reader.h"
#include "stream_dump.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

namespace {

// Builds a tree whose names hold the column separator, newlines, a tab and bytes that are not
// UTF-8, along with a subdirectory, a symlink, a fifo and a file whose name looks like a record
// line.
class RoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.dir("h");
        for (const char *name : {"plain", "a|b", "||", "two\nlines", "trail\n", "\nlead",
                                 "bad\xff\xfe utf8", "tab\there"}) {
            // Each file holds its own name, so the sizes differ from file to file.
            tree.file(std::string("h/") + name, name);
        }
        tree.dir("h/sub|dir\nx");
        tree.file("h/sub|dir\nx/inner", "12345");
        tree.file("h/old");
        // The access time is 31,536,000 seconds (365 days) before the epoch and the modification
        // time one second before it, so negative times must pass through the stream.
        const struct timespec times[2] = {{-86400 * 365, 0}, {-1, 0}};  // 1969
        ASSERT_EQ(utimensat(AT_FDCWD, tree.path("h/old").c_str(), times, 0), 0);
        // The symlink and the fifo count as other objects; the expected sets below show them only
        // for a word with a.
        tree.symlink("plain", "h/link");
        tree.fifo("h/fifo");
        // Only -g tells this name from two records.
        tree.dir("h/g-only");
        // Without pathids, the newline in this name starts a line that parses as a record of its
        // own.
        tree.file("h/g-only/evil\n32768|0644|0|0|1|1|1|1|1|||evil", "x");
    }

    // Reads treescan's stream and checks each record against lstat; returns
    // the paths read.
    std::set<std::string> readBack(const std::string &word,
                                   const std::vector<std::string> &operands) {
        // word is an option cluster such as "-lrga"; the operands follow it.
        std::vector<std::string> args{word};
        args.insert(args.end(), operands.begin(), operands.end());
        testing_support::RunOptions options;
        options.cwd = tree.root();
        // The first run's reads may change access times, so only the second run is checked, to
        // make its atime fields match what lstat reports afterwards.
        testing_support::runProgram(TREESCAN_PATH, args, options);  // settles access times
        const auto run = testing_support::runProgram(TREESCAN_PATH, args, options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // fmemopen lets the reader take the captured output as a FILE* without a temporary file.
        FILE *file = fmemopen(const_cast<char *>(run.out.data()), run.out.size(), "r");
        ScanReader *reader = ScanReaderFromFile(file);
        ScanRecord r;
        ScanTotals counted = {};
        std::set<std::string> paths;
        while (ScanReaderNext(reader, &r) == 1) {
            const std::string path(r.path, r.path_length);
            paths.insert(path);
            struct stat st;
            // Record paths are relative to the tree root, where treescan ran.
            EXPECT_EQ(lstat(tree.path(path).c_str(), &st), 0) << path;
            // S_IFMT masks the type bits; 07777 keeps the permission bits together with setuid,
            // setgid and sticky.
            EXPECT_EQ(r.filetype, st.st_mode & S_IFMT) << path;
            EXPECT_EQ(r.rights, st.st_mode & 07777) << path;
            EXPECT_EQ(r.owner, st.st_uid);
            EXPECT_EQ(r.group, st.st_gid);
            EXPECT_EQ(r.linkcount, st.st_nlink);
            EXPECT_EQ(r.atime, st.st_atim.tv_sec) << path;
            EXPECT_EQ(r.mtime, st.st_mtim.tv_sec) << path;
            EXPECT_EQ(r.ctime, st.st_ctim.tv_sec) << path;
            EXPECT_EQ(r.size, static_cast<std::uint64_t>(st.st_size)) << path;
            // A pathid is present exactly when the option word contains g.
            EXPECT_EQ(r.pathid[0] != '\0', word.find('g') != std::string::npos);
            // Totals are rebuilt from lstat: regular files add their size to bytes, and everything
            // that is neither a file nor a directory counts as other.
            counted.files += S_ISREG(st.st_mode);
            counted.dirs += S_ISDIR(st.st_mode);
            counted.other += !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
            counted.bytes += S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        }
        EXPECT_STREQ(ScanReaderError(reader), "");
        const ScanTotals *totals = ScanReaderTotals(reader);
        // Totals are compared only when a trailer was read.
        if (totals != nullptr) {
            EXPECT_EQ(totals->files, counted.files);
            EXPECT_EQ(totals->dirs, counted.dirs);
            EXPECT_EQ(totals->other, counted.other);
            EXPECT_EQ(totals->bytes, counted.bytes);
        }
        ScanReaderClose(reader);
        fclose(file);
        return paths;
    }

    testing_support::TempTree tree;
};

TEST_F(RoundTrip, EveryLayoutReadsBackAsLstatSaysAndFindsEveryPath) {
    // -l gives h and its direct entries without the symlink and the fifo; a adds those two and r
    // adds the contents of both subdirectories, while g must not change which paths come back.
    const std::set<std::string> listed = {"h",
                                          "h/plain",
                                          "h/a|b",
                                          "h/||",
                                          "h/two\nlines",
                                          "h/trail\n",
                                          "h/\nlead",
                                          "h/bad\xff\xfe utf8",
                                          "h/tab\there",
                                          "h/sub|dir\nx",
                                          "h/old",
                                          "h/g-only"};
    std::set<std::string> all = listed;
    all.insert({"h/link", "h/fifo"});
    std::set<std::string> recursive = all;
    recursive.insert({"h/sub|dir\nx/inner", "h/g-only/evil\n32768|0644|0|0|1|1|1|1|1|||evil"});
    EXPECT_EQ(readBack("-l", {"h"}), listed);
    EXPECT_EQ(readBack("-lg", {"h"}), listed);
    EXPECT_EQ(readBack("-lga", {"h"}), all);
    EXPECT_EQ(readBack("-lrga", {"h"}), recursive);
}

// What treescan -e says of the directories it leaves out reads back as left
// out, named by the directory, with the reason; a file left out is not there.
TEST_F(RoundTrip, DirectoriesLeftOutReadBackWithTheirReason) {
    testing_support::RunOptions options;
    options.cwd = tree.root();
    // Run with and without pathids; the left-out records must read the same either way.
    for (const char *word : {"-lrge", "-lre"}) {
        const auto run = testing_support::runProgram(
            TREESCAN_PATH, {word, "-E", "sub|dir\nx", "-E", "g-*", "-E", "two*", "h"}, options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        FILE *file = fmemopen(const_cast<char *>(run.out.data()), run.out.size(), "r");
        ScanReader *reader = ScanReaderFromFile(file);
        ScanRecord r;
        std::set<std::string> objects, left_out;
        while (ScanReaderNext(reader, &r) == 1) {
            const std::string path(r.path, r.path_length);
            if (r.kind == SCAN_RECORD_OBJECT) objects.insert(path);
            if (r.kind == SCAN_RECORD_LEFT_OUT) {
                EXPECT_EQ(r.error_number, 0);
                // Left-out records carry errno 0 and a reason in which the pattern is escaped: "|"
                // as \x7c and the newline as \x0a.
                left_out.insert(path + " " + r.error_text);
            }
            EXPECT_NE(r.kind, SCAN_RECORD_ERROR) << path;
            EXPECT_NE(r.kind, SCAN_RECORD_LISTING_FAILURE) << path;
        }
        EXPECT_STREQ(ScanReaderError(reader), "") << word;
        EXPECT_EQ(left_out, (std::set<std::string>{
                                "h/sub|dir\nx excluded: pattern sub\\x7cdir\\x0ax",
                                "h/g-only excluded: pattern g-*"}));
        // The excluded directory still appears as an object, and its left-out record is added
        // besides; the file that matches two* is absent altogether.
        EXPECT_EQ(objects.count("h/sub|dir\nx"), 1u);
        EXPECT_EQ(objects.count("h/two\nlines"), 0u);
        ScanReaderClose(reader);
        fclose(file);
    }
}

TEST_F(RoundTrip, WithoutPathidsANameHoldingARecordLineReadsAsTwo) {
    testing_support::RunOptions options;
    options.cwd = tree.root();
    const auto run = testing_support::runProgram(TREESCAN_PATH, {"-lr", "h/g-only"}, options);
    const std::string dump =
        stream_dump::dumpThrough(stream_dump::Transport::kFileDescriptor, run.out);
    EXPECT_NE(dump.find("\nR 7 32768 0644 0 0 1 1 1 1 1 - evil\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\nX line 9: totals do not match the records read (trailer 1|1|0|1, "
                        "records 2|1|0|2)\n"),
              std::string::npos)
        << dump;
}

// treescan never cuts a path: an operand beyond the path limit gets an error
// line longer than the declared line length, up to the longest argument Linux
// passes (131,071 bytes). The reader, treescan-diff and treescan-report take it.
TEST_F(RoundTrip, OperandsBeyondThePathLimitAreReadByEveryTool) {
    const std::string scan = tree.path("long.scan");
    // After h, each operand has a component or a total length beyond the system's limits, so each
    // fails with ENAMETOOLONG; the last is 131071 bytes long.
    const std::vector<std::string> operands = {"h", "x\n" + std::string(5000, 'y'),
                                               std::string(5000, 'z') + "/\n|w",
                                               std::string(131071, 'l')};
    // -o writes the stream to the scan file instead of standard output.
    std::vector<std::string> args{"-lgo", scan};
    args.insert(args.end(), operands.begin(), operands.end());
    testing_support::RunOptions options;
    options.cwd = tree.root();
    const auto scanned = testing_support::runProgram(TREESCAN_PATH, args, options);
    // Three operands fail, so treescan exits 1, yet h is still scanned and the stream is written.
    ASSERT_EQ(scanned.exit_code, 1) << scanned.err;  // the operands that cannot be read

    const int fd = open(scan.c_str(), O_RDONLY);
    ScanReader *reader = ScanReaderFromFd(fd);
    ScanRecord r;
    std::vector<std::string> failed;
    while (ScanReaderNext(reader, &r) == 1) {
        if (r.kind != SCAN_RECORD_ERROR) continue;
        EXPECT_EQ(r.error_number, ENAMETOOLONG);
        failed.emplace_back(r.path, r.path_length);
    }
    EXPECT_STREQ(ScanReaderError(reader), "");
    ScanReaderClose(reader);
    close(fd);
    // Error records keep each operand whole and in order, with its newlines and separators intact.
    EXPECT_EQ(failed, std::vector<std::string>(operands.begin() + 1, operands.end()));

    // Diffing the scan against itself must succeed, and the report must take the long error lines,
    // as the run of z shows.
    const auto diff = testing_support::runProgram(TREESCAN_DIFF_PATH, {scan, scan});
    EXPECT_EQ(diff.exit_code, 0) << diff.err;
    const auto report = testing_support::runProgram(TREESCAN_REPORT_PATH, {scan});
    EXPECT_EQ(report.exit_code, 0) << report.err;
    EXPECT_NE(report.out.find(std::string(5000, 'z')), std::string::npos);
}

}  // namespace

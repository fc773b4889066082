// Damaged scans, bad command lines and outputs that cannot be written: the
// reader's message or a clear one, status 2, and no report that looks whole.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_program.h"
#include "../support/temp_tree.h"
#include "scanreport/options.h"

namespace {

using testing_support::runProgram;

constexpr int kTrouble = 2;

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> namesIn(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// The last line of a case of the stream corpus: "T ..." for a whole stream,
// "X message" for a damaged one.
std::string verdictOf(const std::string &expected_file) {
    std::string text = readFile(expected_file);
    text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

TEST(InputErrors, EveryStreamOfTheCorpusIsReportedOrRefusedWithTheReadersMessage) {
    testing_support::TempTree out;
    std::size_t damaged = 0, whole = 0;
    for (const std::string &name : namesIn(STREAMS_DIR)) {
        if (name.size() < 7 || name.substr(name.size() - 7) != ".stream") continue;
        const std::string stream = std::string(STREAMS_DIR) + "/" + name;
        const std::string verdict = verdictOf(stream.substr(0, stream.size() - 7) + ".expected");
        SCOPED_TRACE(name);
        const auto result = runProgram(
            TREESCAN_REPORT_PATH,
            {"--text", "--html", out.path("r.html"), "--ncdu", out.path("r.json"), stream});
        if (verdict[0] == 'X') {
            ++damaged;
            EXPECT_EQ(result.exit_code, kTrouble);
            EXPECT_EQ(result.err, "treescan-report: " + stream + ": " + verdict.substr(2) + "\n");
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(namesIn(out.root()), std::vector<std::string>{}) << "left a file behind";
        } else {
            ++whole;
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_NE(result.out.find("Summary\n"), std::string::npos);
            EXPECT_TRUE(exists(out.path("r.html")) && exists(out.path("r.json")));
        }
        unlink(out.path("r.html").c_str());
        unlink(out.path("r.json").c_str());
    }
    EXPECT_GE(damaged, 50u);
    EXPECT_GE(whole, 10u);
}

TEST(InputErrors, DamagedStandardInputIsNamedSo) {
    const std::string stream = std::string(STREAMS_DIR) + "/truncated-record-13.stream";
    const auto result =
        runProgram("/bin/sh", {"-c", "exec \"$0\" < \"$1\"", TREESCAN_REPORT_PATH, stream});
    EXPECT_EQ(result.exit_code, kTrouble);
    EXPECT_EQ(result.err,
              "treescan-report: standard input: line 6: truncated: the last line has "
              "no line end\n");
    EXPECT_EQ(result.out, "");
}

struct UsageCase {
    std::vector<std::string> args;
    const char *message;
};

const UsageCase kUsageCases[] = {
    {{"-n", "0"}, "-n: expected a whole number from 1 to 100000, not '0'"},
    {{"-n", "12x"}, "-n: expected a whole number from 1 to 100000, not '12x'"},
    {{"--top=-3"}, "-n: expected a whole number from 1 to 100000, not '-3'"},
    {{"--days", "30,,90"}, "--days: expected a whole number from 0 to 100000, not ''"},
    {{"--depth", "9"}, "--depth: expected a whole number from 1 to 8, not '9'"},
    {{"--now", "yesterday"},
     "--now: expected @SECONDS or YYYY-MM-DD[THH:MM[:SS]] (UTC), not "
     "'yesterday'"},
    {{"a", "b"}, "only one scan can be reported on at a time"},
    {{"--bogus"}, "unknown option --bogus"},
    {{"-x"}, "unknown option -x"},
    {{"-n"}, "missing value for -n"},
    {{"--now"}, "missing value for --now"},
    {{"-hq"}, "unknown option -q"},
};

TEST(InputErrors, BadCommandLinesAreRefusedWithTheUsage) {
    for (const UsageCase &c : kUsageCases) {
        const auto result = runProgram(TREESCAN_REPORT_PATH, c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(result.exit_code, kTrouble);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("treescan-report: ") + c.message + "\n" + kUsage);
    }
}

TEST(InputErrors, UnwritableOutputsFailBeforeReadingAndLeaveNothing) {
    testing_support::TempTree out;
    const std::string stream = std::string(STREAMS_DIR) + "/good-13-columns.stream";
    const auto missing_dir =
        runProgram(TREESCAN_REPORT_PATH, {"--text", "--html", out.path("no/r.html"), stream});
    EXPECT_EQ(missing_dir.exit_code, kTrouble);
    EXPECT_EQ(missing_dir.err,
              "treescan-report: " + out.path("no/r.html") + ": No such file or directory\n");
    EXPECT_EQ(missing_dir.out, "");

    testing_support::RunOptions full;
    full.stdout_path = "/dev/full";
    const auto full_disk = runProgram(TREESCAN_REPORT_PATH, {stream}, full);
    EXPECT_EQ(full_disk.exit_code, kTrouble);
    EXPECT_EQ(full_disk.err, "treescan-report: write error: No space left on device\n");

    const auto missing_scan = runProgram(TREESCAN_REPORT_PATH, {out.path("none.scan")});
    EXPECT_EQ(missing_scan.exit_code, kTrouble);
    EXPECT_EQ(missing_scan.err,
              "treescan-report: " + out.path("none.scan") + ": No such file or directory\n");
}

// A stream of files in one directory, long enough for the progress line.
std::string longStream(std::size_t files) {
    std::string text =
        "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
        "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path\n"
        "16384|0755|0|0|2|1|1|1|4096|||d\n";
    for (std::size_t i = 0; i < files; ++i) {
        text += "32768|0644|0|0|1|1|1|1|1|||d/f" + std::to_string(i) + "\n";
    }
    return text + "@files|dir|other|bytes\n" + std::to_string(files) + "|1|0|" +
           std::to_string(files) + "\n";
}

TEST(InputErrors, ProgressGoesToATerminalOnly) {
    if (access("/usr/bin/script", X_OK) != 0) {
        GTEST_SKIP() << "script (util-linux) is not installed: no terminal to show progress on";
    }
    testing_support::TempTree out;
    std::ofstream(out.path("long.scan")) << longStream(70000);
    const std::string command =
        std::string("'") + TREESCAN_REPORT_PATH + "' '" + out.path("long.scan") + "' > /dev/null";
    const auto on_terminal = runProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
    EXPECT_EQ(on_terminal.exit_code, 0);
    EXPECT_NE(on_terminal.out.find("\rtreescan-report: "), std::string::npos) << on_terminal.out;
    EXPECT_NE(on_terminal.out.find("% read, 65536 records"), std::string::npos);
    EXPECT_NE(on_terminal.out.find("\r\033[K"), std::string::npos) << "the line is not cleared";

    const auto elsewhere = runProgram(TREESCAN_REPORT_PATH, {out.path("long.scan")});
    EXPECT_EQ(elsewhere.exit_code, 0);
    EXPECT_EQ(elsewhere.err, "");
}

struct TimeCase {
    const char *text;
    bool valid;
    std::int64_t seconds;
};

const TimeCase kTimeCases[] = {
    {"@1750000000", true, 1750000000},
    {"@-86400", true, -86400},
    {"2025-06-15", true, 1749945600},
    {"2025-06-15T15:06:40", true, 1750000000},
    {"2025-06-15T15:06", true, 1749999960},
    {"@", false, 0},
    {"@12x", false, 0},
    {"2025-13-01", false, 0},
    {"2025-06-15T24:00", false, 0},
    {"2025-06-15 15:06", false, 0},
    {"15/06/2025", false, 0},
    {"", false, 0},
};

TEST(Options, ReferenceTimes) {
    for (const TimeCase &c : kTimeCases) {
        std::int64_t seconds = 0;
        EXPECT_EQ(parseTime(c.text, seconds), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

}  // namespace

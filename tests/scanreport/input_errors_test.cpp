// Damaged scans, bad command lines and outputs that cannot be written: the
// reader's message or a clear one, status 2, and no report that looks whole.
// Every kind of output name is written as the shell's '>' would write it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_program.h"
#include "../support/temp_tree.h"
#include "scanreport/options.h"
#include "scanreport/text_forms.h"

namespace {

using testing_support::runProgram;

// The exit status expected for every refusal and failure in these tests.
constexpr int kTrouble = 2;

// A file that cannot be opened reads as an empty string, so comparisons fail rather than throw.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat, so a symlink counts as existing even when its target does not.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Dot names are skipped, and sorting makes the result comparable with a fixed list.
std::vector<std::string> namesIn(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The last line of a case of the stream corpus: "T ..." for a whole stream,
// "X message" for a damaged one.
std::string verdictOf(const std::string &expected_file) {
    std::string text = readFile(expected_file);
    // Dropping the final newline lets rfind land on the end of the line before the last, so "R
    // ...\nT 1 2 0 9\n" gives "T 1 2 0 9".
    text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

TEST(InputErrors, EveryStreamOfTheCorpusIsReportedOrRefusedWithTheReadersMessage) {
    testing_support::TempTree out;
    std::size_t damaged = 0, whole = 0;
    for (const std::string &name : namesIn(STREAMS_DIR)) {
        // Only .stream files are cases; the expected file is found by swapping that
        // seven-character suffix for .expected.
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
            // substr(2) drops the leading "X " of the verdict, leaving the reader's own message.
            EXPECT_EQ(result.err, "treescan-report: " + stream + ": " + verdict.substr(2) + "\n");
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(namesIn(out.root()), std::vector<std::string>{}) << "left a file behind";
        } else {
            ++whole;
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_NE(result.out.find("Summary\n"), std::string::npos);
            EXPECT_TRUE(exists(out.path("r.html")) && exists(out.path("r.json")));
        }
        // Removing both outputs lets the next case start from an empty folder.
        unlink(out.path("r.html").c_str());
        unlink(out.path("r.json").c_str());
    }
    // Lower bounds keep a corpus that is missing or renamed from passing by running no cases.
    EXPECT_GE(damaged, 50u);
    EXPECT_GE(whole, 10u);
}

TEST(InputErrors, DamagedStandardInputIsNamedSo) {
    const std::string stream = std::string(STREAMS_DIR) + "/truncated-record-13.stream";
    // The shell redirects the stream to standard input and execs the program with no scan argument
    // ($0 is the program, $1 the stream), so the message must say standard input.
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

// --top=-3 is reported under -n, an empty item of a --days list is quoted as '', and in the
// cluster -hq the h is accepted and q is named as unknown.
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
        // Each refusal is the message followed by the full usage text, all on standard error.
        EXPECT_EQ(result.err, std::string("treescan-report: ") + c.message + "\n" + kUsage);
    }
}

TEST(InputErrors, UnwritableOutputsFailBeforeReadingAndLeaveNothing) {
    testing_support::TempTree out;
    const std::string stream = std::string(STREAMS_DIR) + "/good-13-columns.stream";
    // A directory that does not exist makes the HTML output fail with the system's message, and
    // nothing reaches standard output.
    const auto missing_dir =
        runProgram(TREESCAN_REPORT_PATH, {"--text", "--html", out.path("no/r.html"), stream});
    EXPECT_EQ(missing_dir.exit_code, kTrouble);
    EXPECT_EQ(missing_dir.err,
              "treescan-report: " + out.path("no/r.html") + ": No such file or directory\n");
    EXPECT_EQ(missing_dir.out, "");

    testing_support::RunOptions full;
    // Every write to /dev/full fails with ENOSPC, so the failure surfaces as a write error on
    // standard output.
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
    // A directory record d, then one record d/fN of size 1 per file; the totals line repeats files
    // as the byte count, so longStream(3) ends with "3|1|0|3".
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
    // 70000 records pass 65536, a count the progress line is expected to show.
    std::ofstream(out.path("long.scan")) << longStream(70000);
    const std::string command =
        std::string("'") + TREESCAN_REPORT_PATH + "' '" + out.path("long.scan") + "' > /dev/null";
    const auto on_terminal = runProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
    EXPECT_EQ(on_terminal.exit_code, 0);
    EXPECT_NE(on_terminal.out.find("\rtreescan-report: "), std::string::npos) << on_terminal.out;
    EXPECT_NE(on_terminal.out.find("% read, 65536 records"), std::string::npos);
    // The progress line must be erased with a carriage return and an erase-to-end-of-line sequence
    // before the program exits.
    EXPECT_NE(on_terminal.out.find("\r\033[K"), std::string::npos) << "the line is not cleared";

    // Without a terminal on standard error, nothing at all is written there.
    const auto elsewhere = runProgram(TREESCAN_REPORT_PATH, {out.path("long.scan")});
    EXPECT_EQ(elsewhere.exit_code, 0);
    EXPECT_EQ(elsewhere.err, "");
}

// A kind of name for --ncdu: the shell text that makes it (and starts its
// reader), the test that it is still what it was, where what arrived is read
// ("" for nowhere), and the failure, if any.
struct OutputKind {
    std::string prepare, name, kept, arrived;
    const char *message;
};

// Devices are the test's own, so that a run that replaced them would not
// replace the system's (as root, --html /dev/full once did); readers of a
// FIFO or socket give up after 30 s, when the output replaced it.
TEST(OutputFiles, EveryKindOfNameIsWrittenAsTheShellWouldWriteIt) {
    testing_support::TempTree out;
    std::ofstream(out.path("keep.scan")) << longStream(300);
    testing_support::RunOptions in_out;
    in_out.cwd = out.root();
    // The reference export goes to a plain file; every kind of name below must receive exactly
    // these bytes.
    ASSERT_EQ(runProgram(TREESCAN_REPORT_PATH, {"--ncdu", "ref", "keep.scan"}, in_out).exit_code,
              0);
    const std::string exported = readFile(out.path("ref"));
    // A background Python listener copies one connection into got, and the shell waits until the
    // socket exists before the program runs.
    const std::string listen = std::string("timeout 30 ") + PYTHON3_PATH +
                               " -c 'import socket, sys\n"
                               "s = socket.socket(socket.AF_UNIX); s.bind(\"socket\"); s.listen()\n"
                               "c = s.accept()[0]; f = open(\"got\", \"wb\")\n"
                               "for b in iter(lambda: c.recv(65536), b\"\"): f.write(b)' &\n"
                               "while [ ! -S socket ]; do sleep 0.01; done";
    const std::string long_name(250, 'n');  // its temporary must still fit NAME_MAX
    const std::vector<OutputKind> kinds = {
        {"", "new", "[ $(stat -c %a new) = $(printf %o $((0666 & ~$(umask)))) ]", "new", nullptr},
        {"echo old > old; chmod 640 old", "old", "[ $(stat -c %a old) = 640 ]", "old", nullptr},
        {"echo old > target; ln -s target link", "link", "[ -L link ]", "target", nullptr},
        {"ln -s made dangling", "dangling", "[ -L dangling ]", "made", nullptr},
        {"", long_name, "[ -f " + long_name + " ]", long_name, nullptr},
        {"mkfifo fifo; timeout 30 cat fifo > got &", "fifo", "[ -p fifo ]", "got", nullptr},
        {listen, "socket", "[ -S socket ]", "got", nullptr},
        {"", "-", "true", "standard", nullptr},
        {"mknod null c 1 3 2> /dev/null || ln -s /dev/null null", "null", "[ -c null ]", "",
         nullptr},
        {"mknod full c 1 7 2> /dev/null || ln -s /dev/full full", "full", "[ -c full ]", "",
         "full: write error: No space left on device"},
        {"mkdir dir", "dir", "[ -d dir ]", "", "dir: Is a directory"},
    };
    for (const OutputKind &kind : kinds) {
        SCOPED_TRACE(kind.name.substr(0, 10));
        // The script prepares the name, runs the program, keeps its status, waits for background
        // readers, then runs the check and exits 3 if the name is no longer what it was.
        const std::string script = kind.prepare + "\n\"$0\" --ncdu '" + kind.name +
                                   "' keep.scan > standard; status=$?; wait\n" + kind.kept +
                                   " || exit 3; exit $status";
        const auto result = runProgram("/bin/sh", {"-c", script, TREESCAN_REPORT_PATH}, in_out);
        EXPECT_EQ(result.exit_code, kind.message ? kTrouble : 0) << "3: the name was replaced";
        EXPECT_EQ(result.err, kind.message ? "treescan-report: " + std::string(kind.message) + "\n"
                                           : std::string());
        // Devices and the directory have nowhere to read back from.
        if (!kind.arrived.empty()) {
            EXPECT_EQ(readFile(out.path(kind.arrived)), exported);
        }
        unlink(out.path("got").c_str());
        unlink(out.path("standard").c_str());
    }
    // keep.scan, ref, target, made and each name but "-": no temporary.
    EXPECT_EQ(namesIn(out.root()).size(), 4 + kinds.size() - 1);
}

TEST(OutputFiles, AnOutputThatIsTheScanOrAnotherOutputIsRefused) {
    testing_support::TempTree out;
    std::ofstream(out.path("keep.scan")) << longStream(3);
    // A hard link shares the scan's inode, so only a refusal by file identity, not by name,
    // catches it.
    ASSERT_EQ(link(out.path("keep.scan").c_str(), out.path("hard.scan").c_str()), 0);
    out.symlink("keep.scan", "link.scan");
    out.file("x.out", "old");
    // The scan is also fed on standard input, so --html keep.scan with no scan argument is refused
    // too, and "-" with --text sends both reports to standard output.
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"--html", "./keep.scan", "keep.scan"}, "./keep.scan: the scan cannot be overwritten"},
        {{"--ncdu", "hard.scan", "keep.scan"}, "hard.scan: the scan cannot be overwritten"},
        {{"--ncdu", "link.scan", "keep.scan"}, "link.scan: the scan cannot be overwritten"},
        {{"--html", "keep.scan"}, "keep.scan: the scan cannot be overwritten"},  // standard input
        {{"--html", "x.out", "--ncdu", "./x.out"}, "--html and --ncdu name the same file"},
        {{"--html=new.out", "--ncdu=./new.out"}, "--html and --ncdu name the same file"},
        {{"--html", "-", "--text"}, "--html and the text report name the same file"},
    };
    testing_support::RunOptions options;
    options.cwd = out.root();
    for (const auto &[args, message] : refusals) {
        std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" < keep.scan",
                                          TREESCAN_REPORT_PATH};
        words.insert(words.end(), args.begin(), args.end());
        const auto result = runProgram("/bin/sh", words, options);
        EXPECT_EQ(result.exit_code, kTrouble) << message;
        EXPECT_EQ(result.err, "treescan-report: " + message + "\n");
    }
    // No refusal may have touched the scan or the old output.
    EXPECT_EQ(readFile(out.path("keep.scan")), longStream(3));
    EXPECT_EQ(readFile(out.path("x.out")), "old");
    // keep.scan, hard.scan, link.scan and x.out: no output or temporary was created.
    EXPECT_EQ(namesIn(out.root()).size(), 4u);
}

TEST(OutputFiles, FailureOrSignalLeavesTheOldOutputsAndNoTemporary) {
    testing_support::TempTree out;
    std::ofstream(out.path("keep.scan")) << longStream(300);
    out.file("r.html", "old page");
    out.file("r.json", "old export");
    testing_support::RunOptions options;
    options.cwd = out.root();
    // 8192 bytes is enough for the page but not for the export, so the error names r.json.
    options.limits = {{RLIMIT_FSIZE, 8192}};  // ulimit -f 8: the export fails part way
    const auto full = runProgram(TREESCAN_REPORT_PATH,
                                 {"--html", "r.html", "--ncdu", "r.json", "keep.scan"}, options);
    EXPECT_EQ(full.err, "treescan-report: r.json: write error: File too large\n");
    EXPECT_EQ(full.exit_code, kTrouble);
    // Killed while it waits for the rest of the scan, once its temporaries
    // are there; a background job would ignore SIGINT without env.
    options.limits.clear();
    // The FIFO stays open on fd 3 after 300 bytes, so the program blocks mid-scan; six names mean
    // keep.scan, r.html, r.json, in and two temporaries, waited for up to 1000 × 0.01 s before the
    // count and the exit status are printed.
    const std::string script =
        "mkfifo in; env --default-signal=INT,TERM \"$0\" --html r.html --ncdu r.json < in & "
        "exec 3> in; "
        "head -c 300 keep.scan >&3; i=0; "
        "while [ $(ls | wc -l) -lt 6 ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; "
        "ls | wc -l; kill -$1 $!; wait $!; echo $?; rm in";
    for (const char *signal_name : {"TERM", "INT"}) {
        const auto killed =
            runProgram("/bin/sh", {"-c", script, TREESCAN_REPORT_PATH, signal_name}, options);
        // A shell reports death by signal as 128 plus its number: 143 for SIGTERM, 130 for SIGINT.
        const int number = std::string(signal_name) == "TERM" ? SIGTERM : SIGINT;
        EXPECT_EQ(killed.out, "6\n" + std::to_string(128 + number) + "\n") << signal_name;
    }
    // Both temporaries are gone and the FIFO was removed by the script.
    EXPECT_EQ(namesIn(out.root()), (std::vector<std::string>{"keep.scan", "r.html", "r.json"}));
    EXPECT_EQ(readFile(out.path("r.html")), "old page");
    EXPECT_EQ(readFile(out.path("r.json")), "old export");
}

struct TimeCase {
    const char *text;
    bool valid;
    std::int64_t seconds;
};

// The same instant written three ways: 2025-06-15 is 1749945600, and 15:06:40 adds 54400 s to
// reach 1750000000; 15:06 is 40 s earlier, and :60 is accepted as 15:07:00, 20 s later.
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
    {"2024-02-29", true, 1709164800},
    {"2025-06-15T15:06:60", true, 1750000020},
    {"2024-02-31", false, 0},
    {"2023-02-29", false, 0},
    {"2024-01-01T-1:-5", false, 0},
    {"2024-1-01", false, 0},
    {"2024-01-01T01:05:", false, 0},
    {"@ +5", false, 0},
    {"@+5", false, 0},
    {"@5 ", false, 0},
    {"@-", false, 0},
};

TEST(Options, ReferenceTimes) {
    for (const TimeCase &c : kTimeCases) {
        std::int64_t seconds = 0;
        // parseTime reports validity; seconds is compared only for valid cases.
        EXPECT_EQ(parseTime(c.text, seconds), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

struct ShownCase {
    const char *raw;
    const char *shown;
};

// Every text of a scan is shown so that it cannot act on a terminal or a
// page, and cut labels stay whole characters.
const ShownCase kShownCases[] = {
    {"plain é 名前", "plain é 名前"},
    {"a\\b\nc\td", "a\\\\b\\nc\\td"},
    {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
    {"bad\xff\xc3", "bad\\xff\\xc3"},
    {"c1\xc2\x85next", "c1\\u0085next"},
    {"line\xe2\x80\xa8sep\xe2\x80\xa9", "line\\u2028sep\\u2029"},
    {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},
    {"iso\xe2\x81\xa6late\xe2\x81\xa9 \xe2\x80\x8fmark", "iso\\u2066late\\u2069 \\u200fmark"},
};

TEST(TextForms, ScanTextIsShownInert) {
    for (const ShownCase &c : kShownCases) EXPECT_EQ(displayPath(c.raw), c.shown) << c.raw;
    // Labels: whole characters and drawn width (a CJK character is about two).
    EXPECT_EQ(fittedLabel("éééééééééééééééééééé", 40), "ééééé…");
    EXPECT_EQ(fittedLabel("名前名前名前名前", 40), "名前…");
    EXPECT_EQ(fittedLabel("short", 40), "short");
    EXPECT_EQ(fittedLabel("abcdef", 10), "");
    EXPECT_EQ(scriptJsonString("</script><!--\xe2\x80\xa8\"\\&>"),
              "\"\\u003c/script\\u003e\\u003c!--\\u2028\\\"\\\\\\u0026\\u003e\"");
}

TEST(InputErrors, MessagesOfAScanReachNoTerminalOrPageRaw) {
    testing_support::TempTree out;
    // The error record carries control bytes and a direction mark in its error text, with errno 13
    // and path d/x.
    std::ofstream(out.path("hostile.scan"))
        << "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
           "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path\n"
           "16384|0755|0|0|2|1|1|1|4096|||d\n"
           "0|||||||||13|\x1b]0;owned\x07\x1b[2J\xe2\x80\xae|d/x\n"
           "@files|dir|other|bytes\n0|1|0|0\n";
    const auto result =
        runProgram(TREESCAN_REPORT_PATH, {"--text", "--html", out.path("r.html"), out.path("hostile.scan")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The text report shows the escaped error text followed by the path.
    EXPECT_NE(result.out.find("\\x1b]0;owned\\x07\\x1b[2J\\u202e d/x\n"), std::string::npos)
        << result.out;
    const std::string html = readFile(out.path("r.html"));
    // Neither the text report nor the page may contain any of the raw bytes from the error text.
    for (const std::string &text : {result.out, html}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find('\x07'), std::string::npos);
        EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
    }
}

}  // namespace

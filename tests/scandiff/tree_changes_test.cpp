// Scans of a tree before and after known changes: the result names exactly
// those changes, in path order, in every pair of layouts and whatever memory
// treescan-diff is allowed; a scan against itself shows none.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "../support/fuse_mount.h"
#include "diff_fixture.h"

namespace {

constexpr time_t kOldTime = 1000000000;

void setTimes(const std::string &path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Returns once the clock shows a later second, so that what changes next gets
// a later ctime than anything before.
void waitForNextSecond() {
    const time_t now = time(nullptr);
    while (time(nullptr) == now) usleep(20000);
    usleep(20000);  // the file system's clock lags the system's by up to a tick
}

void append(const std::string &path) {
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
}

struct Change {
    const char *marker;
    std::string path;
    bool line_from_old;
};

// Fifteen levels of 251-byte names: a line longer than the buffer a merge
// reads a temporary file through.
std::string longPath() {
    std::string path = "t";
    for (int level = 0; level < 15; ++level) path += "/l" + std::string(250, 'o');
    return path;
}

// In path byte order, as the result must list them.
const std::vector<Change> kChanges = {
    {"~|linkcount,mtime,ctime|", "t", false},  // a folder was added in it
    {"+||", "t/added", false},
    {"-||", "t/gone", true},
    {"~|mtime,ctime,size|", "t/grown", false},
    {"-||", "t/line\nbreak", true},
    {"~|rights,ctime|", "t/locked", false},
    {"~|errno|", "t/locked/f", false},  // unreadable now: an error line
    {"~|mtime,ctime,size|", longPath() + "/f", false},
    {"~|rights,ctime|", "t/mode", false},
    {"~|mtime,ctime,size|", "t/pipe|name", false},
    {"~|filetype,linkcount,mtime,ctime,size|", "t/replaced", false},
};

class TreeChanges : public DiffTest {
  protected:
    void SetUp() override {
        for (const char *dir : {"t", "t/locked", "t/same"}) tree.dir(dir);
        for (const char *name : {"t/gone", "t/grown", "t/line\nbreak", "t/locked/f", "t/mode",
                                 "t/pipe|name", "t/same/f"}) {
            tree.file(name, "x");
        }
        tree.file("t/replaced", "x", 0755);
        for (std::size_t end = 1; end != std::string::npos;) {
            end = longPath().find('/', end + 1);
            tree.dir(longPath().substr(0, end));
        }
        tree.file(longPath() + "/f", "x");
        for (const char *path :
             {"t/gone", "t/grown", "t/line\nbreak", "t/locked/f", "t/mode", "t/pipe|name",
              "t/same/f", "t/replaced", "t/locked", "t/same", "t"}) {
            setTimes(tree.path(path), kOldTime);
        }
        setTimes(tree.path(longPath() + "/f"), kOldTime);
        takeScans("1");
        waitForNextSecond();
        append(tree.path("t/grown"));
        append(tree.path("t/pipe|name"));
        append(tree.path(longPath() + "/f"));
        ASSERT_EQ(chmod(tree.path("t/mode").c_str(), 0600), 0);
        ASSERT_EQ(chmod(tree.path("t/locked").c_str(), 0644), 0);
        ASSERT_EQ(unlink(tree.path("t/gone").c_str()), 0);
        ASSERT_EQ(unlink(tree.path("t/line\nbreak").c_str()), 0);
        ASSERT_EQ(unlink(tree.path("t/replaced").c_str()), 0);
        tree.dir("t/replaced");
        tree.file("t/added");
        takeScans("2");
    }

    // Scans in both layouts, after one scan that lets reading settle the
    // folders' access times.
    void takeScans(const std::string &state) {
        scan("settle", {"-lr", "t"});
        scans_[state + "-12"] = scan(state + "-12", {"-lr", "t"});
        scans_[state + "-13"] = scan(state + "-13", {"-lrg", "t"});
    }

    // The result for a comparison whose newer scan has new_columns columns.
    std::string expected(int new_columns) {
        std::string text = header(new_columns);
        for (const Change &change : kChanges) {
            const std::string state = change.line_from_old ? "1-" : "2-";
            const std::string line =
                lineOf(scans_[state + std::to_string(new_columns)], change.path);
            EXPECT_NE(line, "") << change.path;
            text += change.marker + line + "\n";
        }
        return text + counts(1, 2, 8);
    }

    std::map<std::string, std::string> scans_;
};

TEST_F(TreeChanges, ComeOutExactlyInPathOrderInEveryLayout) {
    for (const int old_columns : {12, 13}) {
        for (const int new_columns : {12, 13}) {
            SCOPED_TRACE(std::to_string(old_columns) + " against " + std::to_string(new_columns));
            const auto result = diff({file("1-" + std::to_string(old_columns)),
                                      file("2-" + std::to_string(new_columns))});
            EXPECT_EQ(result.out, expected(new_columns));
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.exit_code, 1);
        }
    }
}

TEST_F(TreeChanges, SpillingToTemporaryFilesChangesNoByteAndLeavesNothing) {
    const std::string spill = files.path("spill");
    files.dir("spill");
    const std::string tmpdir = "TMPDIR=" + spill;
    const std::vector<DiffRun> runs = {
        {{file("1-12"), file("2-13")}, {tmpdir, "TREESCAN_DIFF_MEMORY=1"}},
        {{file("1-12"), file("2-13")}, {tmpdir, "TREESCAN_DIFF_MEMORY=3000"}},
        {{file("1-12"), file("2-13")}, {tmpdir, "TREESCAN_DIFF_MEMORY=1K"}},
        {{"-", file("2-13")}, {tmpdir, "TREESCAN_DIFF_MEMORY=1"}, Input::kPipe, file("1-12")},
        {{file("1-12"), "-"}, {tmpdir, "TREESCAN_DIFF_MEMORY=2000"}, Input::kFile, file("2-13")},
        {{file("1-12"), "-"}, {tmpdir}, Input::kPipe, file("2-13")},
    };
    for (const DiffRun &run : runs) {
        SCOPED_TRACE(run.env.back() + (run.input == Input::kPipe ? " from a pipe" : ""));
        const auto result = diff(run);
        EXPECT_EQ(result.out, expected(13));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(entriesIn(spill), 0);
    }
    // The low budgets did go to the temporary folder: they need it, the default does not.
    const std::vector<std::string> args = {file("1-12"), file("2-13")};
    const auto spilling = diff(DiffRun{args, {"TMPDIR=/nonexistent", "TREESCAN_DIFF_MEMORY=1K"}});
    EXPECT_EQ(spilling.out, "");
    EXPECT_NE(spilling.err.find("cannot make a temporary file in /nonexistent: No such file"),
              std::string::npos)
        << spilling.err;
    EXPECT_EQ(spilling.exit_code, 2);
    EXPECT_EQ(diff(DiffRun{args, {"TMPDIR=/nonexistent"}}).out, expected(13));
}

TEST_F(TreeChanges, ScanAgainstItselfIsEqual) {
    for (const std::string name : {"2-12", "2-13"}) {
        const int columns = name == "2-12" ? 12 : 13;
        for (const auto &options : {std::vector<std::string>{}, std::vector<std::string>{"-a"}}) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {file(name), file(name)});
            const auto result = diff(args);
            EXPECT_EQ(result.out, header(columns) + counts(0, 0, 0)) << name;
            EXPECT_EQ(result.exit_code, 0) << name;
        }
    }
}

using AccessTimes = DiffTest;

// Reading a file moves its access time and nothing else; only -a shows it.
TEST_F(AccessTimes, ShowOnlyWithOptionA) {
    tree.file("read", "x");
    tree.file("kept", "x");
    setTimes(tree.path("read"), kOldTime);
    const std::string before = scan("before", {"-g", "read", "kept"});
    std::ifstream(tree.path("read")).get();
    struct stat st;
    ASSERT_EQ(stat(tree.path("read").c_str(), &st), 0);
    if (st.st_atime == kOldTime) GTEST_SKIP() << "this file system keeps access times";
    const std::string after = scan("after", {"-g", "read", "kept"});

    const auto without = diff({file("before"), file("after")});
    EXPECT_EQ(without.out, header(13) + counts(0, 0, 0));
    EXPECT_EQ(without.exit_code, 0);
    const auto with = diff({"-a", file("before"), file("after")});
    EXPECT_EQ(with.out, header(13) + "~|atime|" + lineOf(after, "read") + "\n" + counts(0, 0, 1));
    EXPECT_EQ(with.exit_code, 1);
}

using RepeatedPaths = DiffTest;

// treescan f f g lists f twice: its second line has no partner in a scan
// that lists it once.
TEST_F(RepeatedPaths, PairInTheOrderTheyCome) {
    tree.file("f", "x");
    tree.file("g", "x");
    const std::string twice = scan("twice", {"-g", "f", "f", "g"});
    scan("once", {"-g", "g", "f"});
    const std::string f_line = lineOf(scan("f", {"-g", "f"}), "f");

    const auto fewer = diff({file("twice"), file("once")});
    EXPECT_EQ(fewer.out, header(13) + "-||" + f_line + "\n" + counts(0, 1, 0));
    EXPECT_EQ(fewer.exit_code, 1);
    const auto more = diff({file("once"), file("twice")});
    EXPECT_EQ(more.out, header(13) + "+||" + f_line + "\n" + counts(1, 0, 0));
    EXPECT_EQ(diff({file("twice"), file("twice")}).exit_code, 0);
}

// A directory that a scan could not list whole (a FUSE file system of the
// tests' own fails its reads part way): below it, what only the other scan
// holds is neither added nor removed; what both hold is still compared; the
// directory is reported once, with the scans that could not list it.
class UnlistedDirectory : public DiffTest {
  protected:
    void SetUp() override {
        for (const char *dir : {"back", "back/t", "back/t/bad", "back/t/ok", "mnt"}) tree.dir(dir);
        for (int i = 0; i < 150; ++i) tree.file("back/t/bad/f" + std::to_string(i), "x");
        tree.file("back/t/ok/gone", "x");
        // The entries the failing reads let through, before anything changes.
        scanThrough("seen", {"EIO:100:always:t/bad"}, "-lre");
        if (IsSkipped()) return;
        const std::string &seen = scans_["seen"];
        const auto at = seen.find("|mnt/t/bad/f");
        ASSERT_NE(at, std::string::npos);
        grown_ = seen.substr(at + 1, seen.find('\n', at) - at - 1);
        scanThrough("whole", {}, "-lre");
        tree.file("back/t/ok/added", "x");
        ASSERT_EQ(unlink(tree.path("back/t/ok/gone").c_str()), 0);
        append(tree.path("back/" + grown_.substr(4)));
        scanThrough("faulty", {"EIO:100:always:t/bad"}, "-lre");
        scanThrough("faulty-13", {"EIO:100:always:t/bad"}, "-lrge");
    }

    // Scans mnt/t with letters, into the file name, while the file system fails as rules say.
    void scanThrough(const std::string &name, const std::vector<std::string> &rules,
                     const std::string &letters) {
        std::vector<std::string> options;
        for (const std::string &rule : rules)
            options.insert(options.end(), {"--fail-readdir", rule});
        std::string why_not;
        const auto mount = testing_support::FuseMount::start(tree.path("back"), tree.path("mnt"),
                                                             options, why_not);
        if (!mount) GTEST_SKIP() << why_not;
        testing_support::RunOptions run;
        run.cwd = tree.root();
        const auto result = testing_support::runProgram(TREESCAN_PATH, {letters, "mnt/t"}, run);
        EXPECT_EQ(result.err, rules.empty() ? "" : "mnt/t/bad: Input/output error\n");
        save(name, result.out);
        scans_[name] = result.out;
    }

    // The result's lines that name a path below mnt/t/bad, the failure's own aside.
    static std::vector<std::string> linesBelowBad(const std::string &out) {
        std::vector<std::string> found;
        for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = out.substr(start, end - start);
            if (line.find("|mnt/t/bad/") != std::string::npos && line[0] != '?')
                found.push_back(line);
        }
        return found;
    }

    std::string grown_;  // a file below the failing directory that both scans hold
    std::map<std::string, std::string> scans_;
};

TEST_F(UnlistedDirectory, HidesNoChangeAndInventsNoRemovalBelowIt) {
    const std::string failure = lineOf(scans_["faulty"], "mnt/t/bad/.");
    ASSERT_NE(failure, "");
    const auto newer = diff({file("whole"), file("faulty")});
    EXPECT_EQ(newer.exit_code, 1);
    EXPECT_NE(newer.out.find("\n+||" + lineOf(scans_["faulty"], "mnt/t/ok/added") + "\n"),
              std::string::npos);
    EXPECT_NE(newer.out.find("\n-||" + lineOf(scans_["whole"], "mnt/t/ok/gone") + "\n"),
              std::string::npos);
    EXPECT_NE(newer.out.find("\n?|new|" + failure + "\n"), std::string::npos) << newer.out;
    const std::vector<std::string> below = linesBelowBad(newer.out);
    ASSERT_EQ(below.size(), 1u) << newer.out;
    EXPECT_EQ(below[0].substr(0, 2), "~|");
    EXPECT_NE(below[0].find("|" + grown_), std::string::npos);
    EXPECT_NE(newer.out.find("@added|removed|changed|unlisted\n1|1|"), std::string::npos);
    EXPECT_EQ(newer.out.substr(newer.out.size() - 3), "|1\n");

    // The other way round, the failing scan in the other layout: its line is moved to 12 columns.
    const auto older = diff({file("faulty-13"), file("whole")});
    EXPECT_EQ(older.exit_code, 1);
    EXPECT_NE(older.out.find("\n?|old|" + failure + "\n"), std::string::npos) << older.out;
    ASSERT_EQ(linesBelowBad(older.out).size(), 1u) << older.out;

    // Both failed: once, for both; the scans are not called equal.
    const auto both = diff({file("faulty"), file("faulty")});
    EXPECT_EQ(both.out, header(12) + "?|old,new|" + failure + "\n" + counts(0, 0, 0, 1));
    EXPECT_EQ(both.exit_code, 1);
}

// Parts a scan left out on purpose (treescan -e -E) are as unknown to it as
// a directory it could not list: a full scan against one with parts left out
// removes nothing; scans that left out the same for the same reason are
// equal; the directories are kept within any memory budget.
using LeftOutParts = DiffTest;

TEST_F(LeftOutParts, RemoveNothingAndAreNoDifferenceWhenLeftOutAlike) {
    for (const char *dir : {"t", "t/node_modules", "t/node_modules/x", "t/src",
                            "t/src/node_modules", "t/src/node_modules/deep"}) {
        tree.dir(dir);
    }
    for (const char *name : {"t/a.c", "t/node_modules/x/y.js", "t/node_modules/z.js",
                             "t/src/main.c", "t/src/node_modules/deep/w.js"}) {
        tree.file(name, "x");
    }
    scan("settle", {"-lr", "t"});
    scan("full", {"-lre", "t"});
    const std::string left_out = scan("left-out", {"-lrge", "-E", "node_modules", "t"});
    scan("other-reason", {"-lre", "-E", "node_*", "t"});
    const std::string top = lineOf(left_out, "t/node_modules/.");
    const std::string inner = lineOf(left_out, "t/src/node_modules/.");
    ASSERT_NE(top, "");
    ASSERT_NE(inner, "");
    EXPECT_EQ(top, "0|||||||||0|excluded: pattern node_modules||t/node_modules/.");
    const std::string spill = files.path("spill");
    files.dir("spill");
    for (const char *memory : {"TREESCAN_DIFF_MEMORY=64M", "TREESCAN_DIFF_MEMORY=1"}) {
        SCOPED_TRACE(memory);
        const std::vector<std::string> env = {"TMPDIR=" + spill, memory};
        const auto newer = diff(DiffRun{{file("full"), file("left-out")}, env});
        const std::string reported = "?|new|" + top + "\n?|new|" + inner + "\n";
        EXPECT_EQ(newer.out, header(13) + reported + counts(0, 0, 0, 2));
        EXPECT_EQ(newer.exit_code, 1);
        const auto older = diff(DiffRun{{file("left-out"), file("full")}, env});
        EXPECT_NE(older.out.find(counts(0, 0, 0, 2)), std::string::npos) << older.out;
        const auto alike = diff(DiffRun{{file("left-out"), file("left-out")}, env});
        EXPECT_EQ(alike.out, header(13) + counts(0, 0, 0));
        EXPECT_EQ(alike.exit_code, 0);
        const auto unlike = diff(DiffRun{{file("left-out"), file("other-reason")}, env});
        EXPECT_NE(unlike.out.find("\n?|old,new|0|||||||||0|excluded: pattern node_*|t/src/"),
                  std::string::npos)
            << unlike.out;
        EXPECT_EQ(unlike.exit_code, 1);
        EXPECT_EQ(entriesIn(spill), 0);
    }
}

// Enough directories for the smallest budget to keep their digests in a
// temporary file of several blocks: none of the files below them is removed.
TEST_F(LeftOutParts, ManyAreKeptInTheSmallestBudget) {
    const std::string head =
        "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
        "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path\n";
    const std::string dir = "16384|0755|0|0|2|1|1|1|4096|||";
    std::string full = head + dir + "r\n", left_out = full;
    constexpr int kDirectories = 2000;
    for (int i = 0; i < kDirectories; ++i) {
        const std::string path = "r/d" + std::to_string(i);
        full += dir + path + "\n32768|0644|0|0|1|1|1|1|7|||" + path + "/f\n";
        left_out += dir + path + "\n0|||||||||0|excluded: pattern d*|" + path + "/.\n";
    }
    const std::string dirs = std::to_string(kDirectories + 1);
    save("full", full + "@files|dir|other|bytes\n" + std::to_string(kDirectories) + "|" + dirs +
                     "|0|" + std::to_string(7 * kDirectories) + "\n");
    save("left-out", left_out + "@files|dir|other|bytes\n0|" + dirs + "|0|0\n");
    // 2 KiB: a thousand a scan, of which 64 bytes for these digests, 4 blocks' first.
    const auto result = diff(DiffRun{{file("full"), file("left-out")}, {"TREESCAN_DIFF_MEMORY=2K"}});
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(counts(0, 0, 0, kDirectories)), std::string::npos)
        << result.out.substr(result.out.size() - 200);
    EXPECT_EQ(result.exit_code, 1);
}

}  // namespace

// Damaged scans, bad command lines and failed writes end with status 2, a
// message on standard error, and nothing on standard output.
#include <functional>

#include "diff_fixture.h"

namespace {

// Printed after each complaint in BadCommandLinesGetTheUsage.
const char *const kUsage = "usage: treescan-diff [-a] OLD NEW\n";

// Counts line feeds, so for text made of whole lines it is the number of lines. The line number of
// an error after that text is this count plus one.
int lines(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// When mark is absent, find returns npos and substr keeps the whole text.
std::string cutBefore(const std::string &text, const std::string &mark) {
    return text.substr(0, text.find(mark));
}

// apply turns the good scan into a damaged one. message is given the good scan because the line
// numbers it reports depend on that scan's length.
struct Damage {
    const char *name;
    std::function<std::string(const std::string &)> apply;
    std::function<std::string(const std::string &)> message;  // the reader's, from the good scan
};

const Damage kDamages[] = {
    {"bad first line", [](const std::string &s) { return "@BaScanResulT" + s.substr(13); },
     [](const std::string &) {
         return "line 1: not a scan result stream (expected @BaScanResult)";
     }},
    {"bad version",
     [](const std::string &s) { return cutBefore(s, "@Version") + "@Version 2.0" + s.substr(26); },
     [](const std::string &) { return "line 2: unsupported version (expected @Version 1.0)"; }},
    {"a -q scan of readable files: empty", [](const std::string &) { return std::string(); },
     [](const std::string &) { return "line 1: truncated: the stream ends inside its header"; }},
    {"no trailer", [](const std::string &s) { return cutBefore(s, "@files"); },
     [](const std::string &s) {
         // If the scan before "@files" has N complete lines, the reader reports the missing
         // trailer at line N+1.
         return "line " + std::to_string(lines(cutBefore(s, "@files")) + 1) +
                ": truncated: the stream ends without its trailer";
     }},
    {"no last line end", [](const std::string &s) { return s.substr(0, s.size() - 1); },
     [](const std::string &s) {
         // Dropping the final line feed leaves lines(s) complete line feeds, which is also the
         // number of the unterminated last line.
         return "line " + std::to_string(lines(s)) + ": truncated: the last line has no line end";
     }},
    {"pathid of another path",
     [](const std::string &s) {
         std::string damaged = s;
         const std::size_t pathid = damaged.find("|||", damaged.find("\n@filetype")) + 3;
         damaged[pathid] = damaged[pathid] == '0' ? '1' : '0';
         return damaged;
     },
     [](const std::string &) { return "line 5: pathid does not match the path"; }},
};

class DamagedInput : public DiffTest {
  protected:
    // -g gives the 13-column layout that carries pathid, which the last damage needs.
    void SetUp() override {
        tree.dir("d");
        tree.file("d/f", "x");
        good_ = scan("good", {"-lg", "d"});
    }
    std::string good_;
};

TEST_F(DamagedInput, EndsWithTheReadersMessageAndNoOutput) {
    for (const Damage &damage : kDamages) {
        SCOPED_TRACE(damage.name);
        save("bad", damage.apply(good_));
        const std::string bad = file("bad"), good = file("good");
        const std::string message = damage.message(good_) + "\n";
        // Each damage is tried as the old scan, as the new one, through a pipe, through a
        // redirected file, and as both operands, where the message appears once for each operand.
        const std::vector<std::pair<DiffRun, std::string>> runs = {
            {{{bad, good}}, "treescan-diff: " + bad + ": " + message},
            {{{good, bad}}, "treescan-diff: " + bad + ": " + message},
            {{{"-", good}, {}, Input::kPipe, bad}, "treescan-diff: -: " + message},
            {{{good, "-"}, {}, Input::kFile, bad}, "treescan-diff: -: " + message},
            {{{bad, bad}},
             "treescan-diff: " + bad + ": " + message + "treescan-diff: " + bad + ": " + message},
        };
        for (const auto &[run, err] : runs) {
            const auto result = diff(run);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, err);
            EXPECT_EQ(result.exit_code, 2);
        }
    }
}

TEST_F(DamagedInput, BadCommandLinesGetTheUsage) {
    const std::string good = file("good");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "two scans to compare are needed"},
        {{good}, "two scans to compare are needed"},
        {{"-a", good}, "two scans to compare are needed"},
        {{good, good, good}, "too many operands"},
        {{"-x", good, good}, "unknown option -x"},
        {{"-ab", good, good}, "unknown option -ab"},
        {{"-", "-"}, "only one of the two scans can be standard input"},
    };
    for (const auto &[args, complaint] : cases) {
        const auto result = diff(args);
        EXPECT_EQ(result.out, "") << complaint;
        // The usage follows every complaint, whichever rule the command line breaks.
        EXPECT_EQ(result.err, "treescan-diff: " + complaint + "\n" + kUsage);
        EXPECT_EQ(result.exit_code, 2) << complaint;
    }
    // "--" ends the options; letters may repeat.
    EXPECT_EQ(diff({"--", good, good}).exit_code, 0);
    EXPECT_EQ(diff({"-aa", "--", good, good}).exit_code, 0);
}

TEST_F(DamagedInput, UnreadableFilesBadBudgetsAndFailedWrites) {
    const std::string good = file("good");
    // A missing file fails at open. A directory opens but fails at its first read with EISDIR. A
    // budget with an unknown suffix is rejected, and so is a budget of 0.
    const std::vector<std::pair<DiffRun, std::string>> runs = {
        {{{"/nonexistent/old", good}}, "/nonexistent/old: No such file or directory"},
        {{{good, tree.root()}}, tree.root() + ": read error: Is a directory"},
        {{{good, good}, {"TREESCAN_DIFF_MEMORY=12X"}},
         "TREESCAN_DIFF_MEMORY is not a number of bytes (with K, M or G): 12X"},
        {{{good, good}, {"TREESCAN_DIFF_MEMORY=0"}},
         "TREESCAN_DIFF_MEMORY is not a number of bytes (with K, M or G): 0"},
    };
    for (const auto &[run, message] : runs) {
        const auto result = diff(run);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "treescan-diff: " + message + "\n");
        EXPECT_EQ(result.exit_code, 2);
    }
    testing_support::RunOptions to_full_disk;
    // Every write to /dev/full fails with ENOSPC, so the output cannot be checked. Only the error
    // message and status 2 show that the failure was detected.
    to_full_disk.stdout_path = "/dev/full";
    const auto full = diff(DiffRun{{good, good}}, to_full_disk);
    EXPECT_EQ(full.err, "treescan-diff: write error: No space left on device\n");
    EXPECT_EQ(full.exit_code, 2);
}

}  // namespace

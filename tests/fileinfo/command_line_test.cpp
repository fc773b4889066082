// Option words, usage text, operands, the output file and exit status.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "scan_fixture.h"

namespace {

// The exact usage text the scanner must write to standard output, with the program's name put in
// at four places; the tests compare it byte for byte.
std::string usageText(const std::string &prog) {
    return "This is " + prog + ", Version 1.0.0\n" + prog +
           ": scan directory/list file metadata\nUsage: " + prog +
           " [-alrq] files...\nHere:\n\t-a: scan all file types. If not given, only regular "
           "files and\n\t    directories are shown\n\t-g: generate hashes for pathnames\n\t-l: "
           "list directory contents\n\t-r: recurse into directories\n\t-q: quiet scan, only "
           "shows statistics and error messages\n";
}

using CommandLine = ScanTest;

TEST_F(CommandLine, NoArgumentsWritesUsageUnderTheInvokedName) {
    testing_support::RunOptions options;
    // Only the last part of argv[0] appears in the usage text, so "/some/where/my-scan" must show
    // as "my-scan".
    options.argv0 = "/some/where/my-scan";
    const auto result = run({}, options);
    EXPECT_EQ(result.out, usageText("my-scan"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 1);
}

TEST_F(CommandLine, UnknownLetterWritesOnlyUsage) {
    tree.dir("d");
    // A bad letter anywhere in the word is refused, even after a valid -l. Here "--" counts as the
    // letter '-', and digits and capitals count too; the whole command line is refused, so no
    // record of d is written.
    for (const std::string word : {"-y", "--", "-lZ", "-l1", "-L"}) {
        const auto result = run({word, "d"});
        EXPECT_EQ(result.out, usageText("treescan")) << word;
        EXPECT_EQ(result.exit_code, 1) << word;
    }
}

TEST_F(CommandLine, OptionsOnlyWritesHeaderAndZeroTotals) {
    // Options with no operands are not a usage error: the scan runs over nothing, writes the
    // header and zero totals, and exits 0.
    const auto result = run({"-l"});
    EXPECT_EQ(result.out, reference::header(false) + reference::trailer(0, 0, 0, 0));
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(CommandLine, LoneDashIsAnEmptyOptionWord) {
    tree.dir("d");
    // A lone "-" is an option word with no letters, so d is still taken as the first operand and
    // listed.
    const auto result = run({"-", "d"});
    EXPECT_EQ(result.out, inRoot([] {
                  return reference::header(false) + reference::record("d", false) +
                         reference::trailer(0, 1, 0, 0);
              }));
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(CommandLine, WordsAfterTheFirstOperandAreOperands) {
    tree.dir("d");
    tree.file("d/x");
    // Once "d" has been read as an operand, "-l" is a path too. It is looked up, fails with ENOENT
    // and gives exit status 1, and d is not listed because -l never took effect.
    const auto result = run({"d", "-l"});
    const auto expected = inRoot([] {
        return reference::header(false) + reference::record("d", false) +
               reference::error("-l", ENOENT, false) + reference::trailer(0, 1, 0, 0);
    });
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exit_code, 1);
}

TEST_F(CommandLine, LettersCombineRepeatAndComeInAnyOrder) {
    tree.dir("d");
    tree.dir("d/e");
    tree.file("d/e/f", "abc");
    reference::Options options;
    options.list = options.recurse = true;
    settle({"d"}, options);
    const auto expected = inRoot([&] { return reference::scan({"d"}, options); });
    // All five spellings must write the same stream. The last one also shows that a lone "-" among
    // the words changes nothing.
    for (const auto &words : std::vector<std::vector<std::string>>{
             {"-lr"}, {"-rl"}, {"-l", "-r"}, {"-llrr"}, {"-", "-r", "-l"}}) {
        auto args = words;
        args.push_back("d");
        EXPECT_EQ(run(args).out, expected.out) << words[0];
    }
}

TEST_F(CommandLine, RecurseWithoutListWalksNothing) {
    tree.dir("d");
    tree.dir("d/e");
    tree.file("d/f");
    // Without -l, -r has nothing to recurse into: only d's own record is written, and the totals
    // count one folder.
    const auto result = run({"-r", "d"});
    EXPECT_EQ(result.out, inRoot([] {
                  return reference::header(false) + reference::record("d", false) +
                         reference::trailer(0, 1, 0, 0);
              }));
}

TEST_F(CommandLine, QuietWritesOnlyErrorLines) {
    tree.file("f", "12345");
    // Under -q only error lines reach standard output; records and totals are dropped, but the
    // missing operand still sets status 1.
    const auto result = run({"-q", "missing", "f"});
    EXPECT_EQ(result.out, reference::error("missing", ENOENT, false));
    EXPECT_EQ(result.exit_code, 1);

    // A quiet scan with no errors writes nothing at all and exits 0.
    const auto clean = run({"-qa", "f"});
    EXPECT_EQ(clean.out, "");
    EXPECT_EQ(clean.exit_code, 0);
}

TEST_F(CommandLine, OperandsInOrderDuplicatesCountedTwice) {
    tree.file("f", "1234");
    tree.file("g", "1");
    // A repeated operand is scanned again, so the totals are 3 files and 4 + 1 + 4 = 9 bytes.
    const auto result = run({"f", "g", "f"});
    EXPECT_EQ(result.out, inRoot([] {
                  return reference::header(false) + reference::record("f", false) +
                         reference::record("g", false) + reference::record("f", false) +
                         reference::trailer(3, 0, 0, 9);
              }));
}

TEST_F(CommandLine, MissingOperandFailsButTheScanGoesOn) {
    tree.file("f");
    reference::Options options;
    // An empty operand fails the same way a missing one does, and the reference model must agree
    // with and without -g.
    expectSameAsModel({"missing", "f", ""}, options);
    options.ids = true;
    expectSameAsModel({"missing", "f"}, options);
}

TEST_F(CommandLine, OperandUnderUnsearchableFolderIsAnErrorLine) {
    tree.dir("locked", 0700);
    tree.file("locked/f");
    tree.dir("shut", 0000);
    reference::Options options;
    options.list = true;
    options.unprivileged = true;
    expectSameAsModel({"locked/f", "shut"}, options);
    // Run as an unprivileged user, the folder with no rights cannot be listed, so its error goes
    // to standard error and the status is 1.
    const auto result = run({"-l", "shut"}, asNobody());
    EXPECT_EQ(result.err, "shut: Permission denied\n");
    EXPECT_EQ(result.exit_code, 1);
}

TEST_F(CommandLine, LinkOperandIsTheLinkItself) {
    tree.dir("d");
    tree.file("d/f");
    tree.symlink("d", "link");
    reference::Options options;
    options.list = options.recurse = true;
    expectSameAsModel({"link"}, options);  // neither written nor counted
    options.all = true;
    expectSameAsModel({"link"}, options);  // a record line, counted as other, not walked
    const auto result = run({"-alr", "link"});
    // The record begins with mode 40960, which is S_IFLNK in decimal, and rights 0777. This shows
    // the link itself is described rather than what it points to.
    EXPECT_NE(result.out.find("\n40960|0777|"), std::string::npos);
}

TEST_F(CommandLine, OutputFileTakesTheNextWordAfterItsOptionWord) {
    tree.dir("d");
    reference::Options options;
    options.list = options.ids = true;
    settle({"d"}, options);
    const auto expected = inRoot([&] { return reference::scan({"d"}, options); });
    // The value of -o is the next whole word, wherever the 'o' sits among the letters, even a word
    // that starts with '-', like "-d".
    for (const auto &[args, file] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-lgo", "out", "d"}, "out"},
             {{"-o", "out", "-lg", "d"}, "out"},
             {{"-olg", "out", "d"}, "out"},
             {{"-log", "-d", "d"}, "-d"}}) {
        EXPECT_EQ(run(args).out, "") << args[0];
        std::stringstream written;
        written << std::ifstream(tree.path(file)).rdbuf();
        EXPECT_EQ(written.str(), expected.out) << args[0];
        // Each case must start without the file so that it checks what that run wrote.
        unlink(tree.path(file).c_str());
    }
    EXPECT_EQ(run({"-lgo", "-", "d"}).out, expected.out);  // standard output, as without -o
    // An 'o' with no word after it, or two o's in one word, is refused with the usage text.
    for (const auto &args : std::vector<std::vector<std::string>>{{"-o"}, {"-lro"}, {"-oo", "x"}}) {
        EXPECT_EQ(run(args).out, usageText("treescan")) << args[0];
    }
}

// -E and -X take their value as -o does; a pattern that cannot be used ends
// the program before anything is written, the -o file included.
TEST_F(CommandLine, PatternOptionsRefuseWhatCannotBeUsed) {
    tree.dir("d");
    tree.file("d/x.o");
    tree.file("nul", std::string("a\nb\0c\n", 6));
    // Only "*.o" is a pattern here; the empty lines around it are skipped.
    tree.file("list", "\n*.o\n\n");
    // This is one byte over the 4095-byte limit named in the message.
    const std::string too_long(4096, 'p');
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"-lE", "", "d"}, "treescan: -E: empty pattern\n"},
        {{"-lE", too_long, "d"}, "treescan: -E: pattern longer than 4095 bytes\n"},
        {{"-lX", "missing", "d"}, "treescan: missing: No such file or directory\n"},
        {{"-lX", "d", "d"}, "treescan: d: Is a directory\n"},
        {{"-lX", "nul", "d"}, "treescan: nul: line 2: a pattern holds a NUL byte\n"},
        {{"-lo", "out", "-E", "", "d"}, "treescan: -E: empty pattern\n"},
    };
    for (const auto &[args, message] : refused) {
        const auto result = run(args);
        EXPECT_EQ(result.err, message) << args[1];
        EXPECT_EQ(result.out, "") << args[1];
        EXPECT_EQ(result.exit_code, 1) << args[1];
    }
    EXPECT_NE(access(tree.path("out").c_str(), F_OK), 0);
    // A pattern option left without a value word, and the word "-xE", are each refused with the
    // usage text.
    for (const auto &args : std::vector<std::vector<std::string>>{{"-E"}, {"-lrX"}, {"-xE"}}) {
        EXPECT_EQ(run(args).out, usageText("treescan")) << args[0];
    }
    // Empty lines of a file are no patterns; values are taken tar style.
    const auto listed = run({"-lXE", "list", "nothing", "d"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.out.find("x.o"), std::string::npos);
    // With x.o excluded, the totals are 0 files and 1 folder.
    EXPECT_NE(listed.out.find("\n0|1|0|0\n"), std::string::npos);
}

}  // namespace

// Listing and walking: path joining, pre-order, links, unreadable folders.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "scan_fixture.h"

namespace {

using Walker = ScanTest;

// The tests start from this and set further fields on the copy before comparing with the model.
reference::Options walk(bool recurse = true) {
    reference::Options options;
    options.list = true;
    options.recurse = recurse;
    return options;
}

// A small tree with files, nested folders, dot names and a link.
void populate(const testing_support::TempTree &tree) {
    // The tree holds a file named "..." and a dot file next to the "." and ".." entries, so tests
    // can check that only those two names are skipped. The link target "a" resolves relative to d,
    // to the folder d/a.
    tree.dir("d");
    tree.dir("d/a");
    tree.dir("d/a/b");
    tree.dir("d/empty");
    tree.file("d/f", "hello");
    tree.file("d/.profile", "1");
    tree.file("d/...", "22");
    tree.file("d/a/g", std::string(300, 'g'));
    tree.file("d/a/b/h");
    tree.symlink("a", "d/to-a");
}

TEST_F(Walker, WholeTreeInPreOrderMatchesTheModel) {
    populate(tree);
    // Covers all four pairs of all and ids.
    for (const bool all : {false, true}) {
        for (const bool ids : {false, true}) {
            auto options = walk();
            options.all = all;
            options.ids = ids;
            expectSameAsModel({"d"}, options);
        }
    }
}

TEST_F(Walker, ListOneLevelWithoutRecurse) {
    populate(tree);
    // "-l" alone lists one level: d/a gets its own record, but d/a/g inside it does not appear.
    expectSameAsModel({"d"}, walk(false));
    const auto result = run({"-l", "d"});
    EXPECT_EQ(result.out.find("d/a/g"), std::string::npos);
    EXPECT_NE(result.out.find("|d/a\n"), std::string::npos);
}

TEST_F(Walker, DirectoryRecordComesBeforeItsContents) {
    populate(tree);
    // Each record ends in "|path\n", so searching for "|d/a\n" finds that record and not a longer
    // path. Comparing the positions of the finds checks pre-order.
    const auto out = run({"-lr", "d"}).out;
    EXPECT_LT(out.find("|d/a\n"), out.find("|d/a/b\n"));
    EXPECT_LT(out.find("|d/a/b\n"), out.find("|d/a/b/h\n"));
    // The link resolves to d/a, so paths under d/to-a/ would appear if it were followed.
    EXPECT_EQ(out.find("|d/to-a/"), std::string::npos);  // the link is never entered
    EXPECT_EQ(out.find("|d/.\n"), std::string::npos);
    EXPECT_EQ(out.find("|d/..\n"), std::string::npos);
    EXPECT_NE(out.find("|d/...\n"), std::string::npos);
    EXPECT_NE(out.find("|d/.profile\n"), std::string::npos);
}

TEST_F(Walker, TrailingSlashesJoinAsDocumented) {
    populate(tree);
    for (const std::string operand : {"d/", "d//", "./d", "."}) {
        expectSameAsModel({operand}, walk());
    }
    // The operand keeps its slashes as written, and its first level is joined to it as is
    // ("d//a"). The level below is joined with a single slash ("d/a/b").
    const auto out = run({"-lr", "d//"}).out;
    EXPECT_NE(out.find("|d//\n"), std::string::npos);
    EXPECT_NE(out.find("|d//a\n"), std::string::npos);
    EXPECT_NE(out.find("|d/a/b\n"), std::string::npos);
    EXPECT_EQ(out.find("|d//a/b\n"), std::string::npos);
    EXPECT_NE(run({"-l", "d/"}).out.find("|d/f\n"), std::string::npos);
}

TEST_F(Walker, RootListsWithoutDoubleSlash) {
    // Every name that readdir returns for "/", apart from "." and "..", must appear as "|/name".
    // The entry count keeps the loop from passing with nothing checked.
    const auto out = run({"-la", "/"}).out;
    std::size_t entries = 0;
    DIR *root = opendir("/");
    ASSERT_NE(root, nullptr);
    while (const dirent *entry = readdir(root)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++entries;
        EXPECT_NE(out.find("|/" + name + "\n"), std::string::npos) << name;
    }
    closedir(root);
    EXPECT_GT(entries, 0u);
    EXPECT_EQ(out.find("|//"), std::string::npos);
}

TEST_F(Walker, EmptyDirectoryAddsOnlyItsOwnLine) {
    tree.dir("e");
    expectSameAsModel({"e"}, walk());
    // Read against the "@files|dir|other|bytes" header used below, the totals show no files, one
    // directory, nothing else and no bytes.
    EXPECT_NE(run({"-lr", "e"}).out.find("\n0|1|0|0\n"), std::string::npos);
}

TEST_F(Walker, UnreadableSubdirectoryIsReportedAndTheWalkGoesOn) {
    populate(tree);
    // For other users these modes give no access (0700), search without read (0711), and read
    // without search (0644). In the last case the names are listed, but their status fails with
    // errno 13, as the record for d/nosearch/x shows.
    tree.dir("d/a/closed", 0700);
    tree.file("d/a/closed/secret");
    tree.dir("d/noread", 0711);
    tree.dir("d/nosearch", 0644);
    tree.file("d/nosearch/x");
    tree.file("d/nosearch/y");
    auto options = walk();
    options.unprivileged = true;
    expectSameAsModel({"d"}, options);

    const auto result = run({"-lr", "d"}, asNobody());
    // Unreadable subdirectories get a message but leave the exit code at 0, unlike an unreadable
    // operand in the next test.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.err.find("d/a/closed: Permission denied\n"), std::string::npos);
    EXPECT_NE(result.err.find("d/noread: Permission denied\n"), std::string::npos);
    EXPECT_NE(result.out.find("0|||||||||13|Permission denied|d/nosearch/x\n"), std::string::npos);
    EXPECT_NE(result.out.find("|d/a/closed\n"), std::string::npos);
}

TEST_F(Walker, UnreadableOperandFailsWithItsRecordKept) {
    // Mode 0300 gives other users no access, so the operand cannot be read. Its record is still
    // written and counted in the totals, while the exit code becomes 1.
    tree.dir("shut", 0300);
    tree.file("shut/f");
    auto options = walk();
    options.unprivileged = true;
    expectSameAsModel({"shut", "shut/f"}, options);
    const auto result = run({"-lr", "shut"}, asNobody());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "shut: Permission denied\n");
    EXPECT_NE(result.out.find("\n0|1|0|0\n"), std::string::npos);
}

TEST_F(Walker, MessagesKeepTheirPlaceWhenStreamsAreMerged) {
    tree.dir("d");
    tree.dir("d/closed", 0700);
    tree.file("d/closed/x");
    testing_support::RunOptions options = asNobody();
    // With both streams merged into out, the positions show the message written after the folder's
    // record and before the totals header.
    options.merge_stderr = true;
    const auto out = run({"-lr", "d"}, options).out;
    const auto message = out.find("d/closed: Permission denied\n");
    ASSERT_NE(message, std::string::npos) << out;
    EXPECT_LT(out.find("|d/closed\n"), message);
    EXPECT_LT(message, out.find("@files|dir|other|bytes\n"));
}

}  // namespace

namespace {

// A folder mounted below itself is its own ancestor: it is listed, not
// entered, and named once on standard error.
TEST_F(Walker, BindMountCycleIsListedButNotEntered) {
    // The bind mount needs root, and the skip keeps the test from failing elsewhere.
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    tree.dir("d");
    tree.dir("d/sub");
    tree.dir("d/sub/loop");
    tree.file("d/sub/f", "abc");
    tree.file("d/g", "1234");
    // A plain run without the mount gives the totals and line count to match.
    const auto plain = run({"-lr", "d"});

    testing_support::RunOptions options;
    options.cwd = tree.root();
    // unshare runs sh in a private mount namespace. sh mounts d onto d/sub/loop (exit 99 if that
    // fails), then runs the scanner command appended below as "$0" "$@", with "-lr d" added.
    std::vector<std::string> command{
        "-m",      "--propagation",
        "private", "sh",
        "-c",      "mount --bind d d/sub/loop || exit 99; exec \"$0\" \"$@\" -lr d"};
    for (const std::string &word : scannerCommand()) command.push_back(word);
    const auto mounted = testing_support::runProgram("/usr/bin/unshare", command, options);
    if (mounted.exit_code == 99) GTEST_SKIP() << "no bind mounts here: " << mounted.err;
    EXPECT_EQ(mounted.exit_code, 0);
    EXPECT_EQ(mounted.err, "d/sub/loop: file system loop: same directory as d\n");
    EXPECT_NE(mounted.out.find("|d/sub/loop\n"), std::string::npos);
    EXPECT_EQ(mounted.out.find("d/sub/loop/"), std::string::npos);
    const auto totals = [](const std::string &out) {
        return out.substr(out.rfind("@files|dir|other|bytes\n"));
    };
    // The loop gets one record and is not entered, so the totals and line count equal those of the
    // plain run, where loop is an empty folder.
    EXPECT_EQ(totals(mounted.out), totals(plain.out));
    EXPECT_EQ(std::count(mounted.out.begin(), mounted.out.end(), '\n'),
              std::count(plain.out.begin(), plain.out.end(), '\n'));

    // Under -e the loop is a directory not listed whole, with the same words.
    command[5] = "mount --bind d d/sub/loop || exit 99; exec \"$0\" \"$@\" -lre d";
    const auto marked = testing_support::runProgram("/usr/bin/unshare", command, options);
    EXPECT_EQ(marked.exit_code, 1);
    EXPECT_EQ(marked.err, mounted.err);
    // Under -e the loop also yields an error record for d/sub/loop/. carrying the same message,
    // and the exit code becomes 1.
    EXPECT_NE(marked.out.find("|d/sub/loop\n0|||||||||40|file system loop: same directory as "
                              "d|d/sub/loop/.\n"),
              std::string::npos)
        << marked.out;
}

}  // namespace

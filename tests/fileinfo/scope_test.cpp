// What a scan leaves out on purpose: patterns (-E) and one file system (-x),
// on the walk's trees against the model, against find's -prune and -xdev,
// and what the stream says of it under -e.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "continuation_checks.h"
#include "scan_fixture.h"
#include "tree_shapes.h"

namespace {

using Scope = ScanTest;

struct ScopeCase {
    std::vector<std::string> operands;
    const char *letters;
    std::vector<std::string> patterns;
    bool one_fs;
};

reference::Options optionsOf(const ScopeCase &c) {
    reference::Options options;
    for (const char *letter = c.letters; *letter != '\0'; ++letter) {
        options.all |= *letter == 'a';
        options.ids |= *letter == 'g';
        options.list |= *letter == 'l';
        options.recurse |= *letter == 'r';
        options.quiet |= *letter == 'q';
        options.unlisted |= *letter == 'e';
    }
    options.patterns = c.patterns;
    options.one_fs = c.one_fs;
    return options;
}

// The walk's trees, with the options that leave parts of them out.
TEST_F(Scope, TreesWithPartsLeftOutMatchTheModel) {
    for (const char *top : {"w", "h", "deep", "big"}) tree.dir(top);
    shapes::wide(tree, "w", 4, 12);
    shapes::hostile(tree, "h");
    shapes::deep(tree, "deep", 30);
    shapes::large(tree, "big", 2500, 20);
    const std::vector<ScopeCase> cases = {
        {{"w"}, "lre", {"sub"}, false},                      // a directory by name, everywhere
        {{"w"}, "lrge", {"f1*", "*/d1/sub"}, false},         // files by name; a path
        {{"h"}, "lrae", {"a|b\nc", "\xff*", "fifo"}, false},  // '|' and a line break in the reason
        {{"h/"}, "lrae", {"empty", "*e*"}, false},            // the first pattern is the reason
        {{"deep"}, "lre", {"side"}, false},
        {{"deep"}, "lrqe", {"deep/level/level/level"}, false},  // a whole path, written as the scan does
        {{"big"}, "lre", {"f1?", "d1*"}, false},                // runs of a large directory elsewhere
        {{"big"}, "lre", {"*"}, false},                         // nothing below the operand
        {{"w", "h"}, "lr", {"[!d]*"}, false},                   // nothing said without -e
        {{"w"}, "le", {"d1", "*0"}, false},                     // one level: no line for a directory
        {{"."}, "lre", {"./w/d0", "h"}, true},                  // -x: one file system here
    };
    for (const ScopeCase &c : cases) {
        std::string shown = std::string("-") + c.letters;
        for (const std::string &pattern : c.patterns) shown += " -E " + pattern;
        SCOPED_TRACE(shown + " " + c.operands[0]);
        expectSameAsModel(c.operands, optionsOf(c));
    }
    // What is left out on purpose does not change the status, with -e or without.
    EXPECT_EQ(run({"-lre", "-E", "*", "w"}).exit_code, 0);
    // A scan cut off goes on leaving out the same parts, and says so where
    // the part it cut off would have.
    continuation::expectGoesOnAfterCuts(tree, "-lre", {"-E", "sub", "-x", "w"}, 6);
}

// The paths and types of a scan's records, sorted; the scan's names hold no line break.
std::multiset<std::string> scannedObjects(const std::string &out) {
    static const std::map<std::string, char> kTypes = {
        {"4096", 'p'}, {"8192", 'c'}, {"16384", 'd'}, {"24576", 'b'},
        {"32768", 'f'}, {"40960", 'l'}, {"49152", 's'}};
    std::multiset<std::string> objects;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line) && line != "@files|dir|other|bytes") {
        if (line.empty() || line[0] == '@') continue;
        const std::string type = line.substr(0, line.find('|'));
        if (type == "0") continue;
        std::size_t at = 0;
        for (int bar = 0; bar < 11; ++bar) at = line.find('|', at) + 1;
        objects.insert(std::string(1, kTypes.at(type)) + " " + line.substr(at));
    }
    return objects;
}

// find -printf '%y %p\0' output as the same set.
std::multiset<std::string> foundObjects(const std::string &out) {
    std::multiset<std::string> objects;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\0', at);
        objects.insert(out.substr(at, end - at));
        at = end + 1;
    }
    return objects;
}

// What find prints when each pattern is pruned as treescan leaves it out: a
// name pattern is -name, one with a '/' -path on the whole path or any part
// after a '/'; a directory named is printed and pruned, anything else is not.
std::vector<std::string> findPruning(const std::string &operand,
                                     const std::vector<std::string> &patterns) {
    std::vector<std::string> args{operand, "-mindepth", "1", "("};
    for (const std::string &pattern : patterns) {
        if (args.back() != "(") args.push_back("-o");
        if (pattern.find('/') == std::string::npos) {
            args.insert(args.end(), {"-name", pattern});
        } else {
            args.insert(args.end(), {"-path", pattern, "-o", "-path", "*/" + pattern});
        }
    }
    args.insert(args.end(), {")", "(", "-type", "d", "-printf", "%y %p\\0", "-prune", "-o",
                             "-true", ")", "-o", "-printf", "%y %p\\0"});
    return args;
}

TEST_F(Scope, PatternsLeaveOutWhatFindPrunes) {
    for (const char *dir : {"d", "d/node_modules", "d/node_modules/x", "d/src", "d/src/gen",
                            "d/src/x", "d/lib", "d/lib/src", "d/lib/src/gen", "d/lib/cache",
                            "d/.hidden", "d/lib/x"}) {
        tree.dir(dir);
    }
    for (const char *file : {"d/a.o", "d/b.c", "d/node_modules/x/y.js", "d/src/gen/g.c",
                             "d/src/main.c", "d/src/x/t.tmp", "d/src/x/u.txt", "d/lib/src/gen/h.c",
                             "d/lib/k.o", "d/lib/cache/z", "d/.hidden/q", "d/c", "d/lib/x/v.tmp"}) {
        tree.file(file, "data");
    }
    tree.symlink("src", "d/lib/to-src");
    const std::vector<std::vector<std::string>> pattern_lists = {
        {"node_modules"}, {"*.o", "cache"}, {"src/gen"}, {"d/lib/*"}, {"*/x/*.tmp"},
        {"[.]*", "?"},    {"lib/src"},      {"to-*", "*.c"}};
    for (const auto &patterns : pattern_lists) {
        SCOPED_TRACE(patterns[0]);
        std::vector<std::string> args{"-lra"};
        for (const std::string &pattern : patterns) args.insert(args.end(), {"-E", pattern});
        args.push_back("d");
        const auto scanned = run(args);
        testing_support::RunOptions in_root;
        in_root.cwd = tree.root();
        const auto found = testing_support::runProgram("/usr/bin/find", findPruning("d", patterns),
                                                       in_root);
        ASSERT_EQ(found.exit_code, 0) << found.err;
        auto expected = foundObjects(found.out);
        expected.insert("d d");  // find leaves out its start with -mindepth 1
        EXPECT_EQ(scanned.exit_code, 0);
        EXPECT_TRUE(scannedObjects(scanned.out) == expected) << scanned.out;
    }
}

// A tree with two other file systems inside (a tmpfs, one below a bind
// mount of the same file system, which is entered as find enters it).
// Everything runs in one private mount namespace.
TEST_F(Scope, OneFileSystemWritesWhatFindXdevWrites) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    tree.dir("d");
    tree.dir("d/tmp");
    tree.dir("d/a");
    tree.dir("d/a/mnt");
    tree.dir("d/a/b");
    tree.file("d/a/b/f", "1");
    tree.dir("d/bound");
    tree.file("d/top", "22");
    const std::string script =
        "mount -t tmpfs tmpfs d/tmp && mkdir d/tmp/in && echo x > d/tmp/in/f && "
        "mount -t tmpfs tmpfs d/a/mnt && echo y > d/a/mnt/g && "
        "mount --bind d/a/b d/bound || exit 99; "
        "find d -xdev -printf '%y %p\\0' > found || exit 98; "
        "\"$0\" \"$@\" -lrxae d > scanned.e; echo $? > status.e; exec \"$0\" \"$@\" -lrxa d";
    std::vector<std::string> command{"-m", "--propagation", "private", "sh", "-c", script};
    for (const std::string &word : scannerCommand()) command.push_back(word);
    testing_support::RunOptions options;
    options.cwd = tree.root();
    const auto scanned = testing_support::runProgram("/usr/bin/unshare", command, options);
    if (scanned.exit_code == 99) GTEST_SKIP() << "no mounts here: " << scanned.err;
    ASSERT_NE(scanned.exit_code, 98) << scanned.err;
    EXPECT_EQ(scanned.exit_code, 0);
    EXPECT_EQ(scanned.err, "");
    const auto read = [&](const char *name) {
        std::ifstream in(tree.path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto found = foundObjects(read("found"));
    EXPECT_TRUE(scannedObjects(scanned.out) == found) << scanned.out;
    EXPECT_EQ(found.count("d d/tmp"), 1u);
    EXPECT_EQ(found.count("d d/tmp/in"), 0u);
    EXPECT_EQ(found.count("f d/bound/f"), 1u);
    // Under -e each directory not entered says so where its contents would be.
    const std::string marked = read("scanned.e");
    EXPECT_EQ(read("status.e"), "0\n");
    for (const char *dir : {"d/tmp", "d/a/mnt"}) {
        const std::string record = "|" + std::string(dir) + "\n";
        const std::string line = "0|||||||||0|excluded: other file system|" + std::string(dir) + "/.\n";
        ASSERT_NE(marked.find(record), std::string::npos) << marked;
        EXPECT_EQ(marked.find(line), marked.find(record) + record.size()) << marked;
    }
}

}  // namespace

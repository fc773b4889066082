// Directories whose reads fail part way, served by a FUSE file system of the
// tests' own: the entries read are written, the failure is reported where they
// end, and under -e the stream says so too.
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "../support/fuse_mount.h"
#include "continuation_checks.h"
#include "scan_fixture.h"

namespace {

// One directory of the backing tree and how reading it fails.
struct Fault {
    const char *dir;
    int files;
    const char *rule;  // ERROR:AFTER:TIMES; AFTER counts "." and ".." too
    int error;         // what the walk reports; 0 when it lists the whole directory
};

constexpr Fault kFaults[] = {
    {"eio", 1000, "EIO:500:always", EIO},
    {"stale", 1000, "ESTALE:300:always", ESTALE},
    {"nomem", 200, "ENOMEM:0:always", ENOMEM},
    {"interrupted-once", 300, "EINTR:100:1", 0},           // tried again, then read whole
    {"interrupted-always", 50, "EINTR:20:always", EINTR},  // reported once, never a loop
    {"deep/a/b/eio", 600, "EIO:250:always", EIO},
    {"deep/large", 5000, "EIO:4600:always", EIO},  // past what one worker holds before handing back
    {"nested", 20, "EIO:12:always", EIO},
    {"nested/inner", 20, "ESTALE:5:always", ESTALE},
};

// The names other than "." and ".." among the first count entries of dir, in
// the order its file system lists them: what a read that fails after count
// entries lets through.
std::size_t namesAmongTheFirst(const std::string &dir, int count) {
    DIR *handle = opendir(dir.c_str());
    std::size_t names = 0;
    for (int i = 0; i < count && handle != nullptr; ++i) {
        const dirent *entry = readdir(handle);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ++names;
    }
    if (handle != nullptr) closedir(handle);
    return names;
}

class IncompleteListing : public ScanTest {
  protected:
    void SetUp() override {
        tree.dir("back");
        tree.dir("mnt");
        std::vector<std::string> options;
        for (const Fault &fault : kFaults) {
            const std::string dir = std::string("back/") + fault.dir;
            for (std::size_t slash = dir.find('/'); slash != std::string::npos;
                 slash = dir.find('/', slash + 1)) {
                if (access(tree.path(dir.substr(0, slash)).c_str(), F_OK) != 0) {
                    tree.dir(dir.substr(0, slash));
                }
            }
            if (access(tree.path(dir).c_str(), F_OK) != 0) tree.dir(dir);
            for (int i = 0; i < fault.files; ++i) tree.file(dir + "/f" + std::to_string(i), "x");
            options.push_back("--fail-readdir");
            options.push_back(std::string(fault.rule) + ":" + fault.dir);
        }
        tree.file("back/deep/a/plain", "abc");
        tree.dir("back/whole");
        tree.file("back/whole/f", "1234");
        std::string why_not;
        mount_ = testing_support::FuseMount::start(tree.path("back"), tree.path("mnt"), options,
                                                   why_not);
        if (!mount_) GTEST_SKIP() << why_not;
    }

    static reference::Options with(const char *letters) {
        reference::Options options;
        for (const char *c = letters; *c != '\0'; ++c) {
            options.all |= *c == 'a';
            options.ids |= *c == 'g';
            options.list |= *c == 'l';
            options.recurse |= *c == 'r';
            options.quiet |= *c == 'q';
            options.unlisted |= *c == 'e';
        }
        return options;
    }

    std::unique_ptr<testing_support::FuseMount> mount_;
};

TEST_F(IncompleteListing, EveryFaultOnAnOperandMatchesTheModel) {
    for (const Fault &fault : kFaults) {
        const std::string operand = std::string("mnt/") + fault.dir;
        for (const char *letters : {"l", "lr", "le", "lre", "lrge", "lrqe"}) {
            SCOPED_TRACE(operand + " -" + letters);
            expectSameAsModel({operand}, with(letters));
        }
        // What the model says, said again plainly for this fault.
        const auto plain = run({"-lr", operand});
        const auto marked = run({"-lre", operand});
        const std::string message =
            fault.error != 0 ? operand + ": " + std::strerror(fault.error) + "\n" : "";
        const std::string line = "|" + operand + "/.\n";
        SCOPED_TRACE(operand);
        EXPECT_EQ(plain.exit_code, fault.error != 0 ? 1 : 0);
        EXPECT_EQ(marked.exit_code, plain.exit_code);
        if (std::string(fault.dir).find('/') == std::string::npos) {
            EXPECT_EQ(plain.err, message);
        }
        EXPECT_EQ(plain.out.find(line), std::string::npos);
        EXPECT_EQ(marked.out.find(line) != std::string::npos, fault.error != 0);
    }
}

TEST_F(IncompleteListing, FailuresDeepInTheTreeSetTheStatusOnlyUnderE) {
    for (const char *letters : {"lr", "lra", "lre", "lrge", "lrqe", "lrae"}) {
        SCOPED_TRACE(letters);
        expectSameAsModel({"mnt"}, with(letters));
    }
    // With two descriptors for the walk (and so no workers), directories give
    // theirs up part way and are read on later.
    testing_support::RunOptions few_descriptors;
    few_descriptors.limits = {{RLIMIT_NOFILE, 10}};
    expectSameAsModel({"mnt"}, with("lre"), few_descriptors);
    EXPECT_EQ(run({"-lr", "mnt"}).exit_code, 0);
    const auto marked = run({"-lre", "mnt"});
    EXPECT_EQ(marked.exit_code, 1);
    EXPECT_NE(marked.out.find("0|||||||||5|Input/output error|mnt/deep/a/b/eio/.\n"),
              std::string::npos);
    EXPECT_NE(marked.err.find("mnt/deep/a/b/eio: Input/output error\n"), std::string::npos);
}

TEST_F(IncompleteListing, EntriesReadComeFirstThenTheMessageThenTheLine) {
    testing_support::RunOptions merged;
    merged.merge_stderr = true;
    const std::string out = run({"-lre", "mnt/eio"}, merged).out;
    const auto record = out.find("|mnt/eio\n");
    const auto message = out.find("mnt/eio: Input/output error\n");
    const auto line = out.find("0|||||||||5|Input/output error|mnt/eio/.\n");
    ASSERT_NE(line, std::string::npos) << out.substr(0, 400);
    EXPECT_LT(record, message);
    EXPECT_LT(message, line);
    EXPECT_LT(line, out.find("@files|dir|other|bytes\n"));
    std::size_t files = 0;
    for (auto at = out.find("\n32768|"); at < message; at = out.find("\n32768|", at + 1)) ++files;
    EXPECT_EQ(files, namesAmongTheFirst(tree.path("back/eio"), 500));
}

TEST_F(IncompleteListing, ListingFailureNamesTheDirectoryFromInside) {
    // An operand ending in slashes is named as the walk joins its entries.
    for (const char *operand : {"mnt/nomem/", "mnt/nomem//"}) {
        expectSameAsModel({operand}, with("le"));
    }
    EXPECT_NE(run({"-le", "mnt/nomem//"}).out.find("|mnt/nomem//.\n"), std::string::npos);
    EXPECT_NE(run({"-le", "mnt/nomem/"}).out.find("|mnt/nomem/.\n"), std::string::npos);
}

}  // namespace

namespace {

// Cut anywhere, a scan with listing failures goes on where it stopped, and
// what it says of them under -e, and its status, are those of a whole scan.
TEST_F(IncompleteListing, ScanCutAnywhereGoesOn) {
    continuation::expectGoesOnAfterCuts(tree, "-lre", {"mnt"}, 6);
}

}  // namespace

// Deep trees, the path limit, few descriptors, a small stack, flat memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "continuation_checks.h"
#include "scan_fixture.h"
#include "tree_shapes.h"

namespace {

constexpr int kLevels = shapes::kPathLimitLevels;

class Limits : public ScanTest {
  protected:
    void SetUp() override { shapes::pathLimit(tree); }

    void expectWholeWalk(const testing_support::RunOptions &options) {
        reference::Options model;
        model.list = model.recurse = true;
        settle({"t"}, model);
        const auto result = run({"-lr", "t"}, options);
        const auto expected = inRoot([&] { return reference::scan({"t"}, model); });
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.err, "");
        const auto differs = std::mismatch(result.out.begin(), result.out.end(),
                                           expected.out.begin(), expected.out.end());
        EXPECT_TRUE(result.out == expected.out)
            << "output differs from the model at byte " << (differs.first - result.out.begin());
        // 2,048 folders, 20 files every hundred levels and xyz; the rest cross the limit.
        EXPECT_NE(result.out.find("\n21|2048|0|0\n"), std::string::npos);
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 4 + 2048 + 21 + 3 + 2);
    }
};

std::string deepPath(int level, const std::string &name) {
    std::string path = "t";
    for (int i = 0; i < level; ++i) path += "/a";
    return path + "/" + name;
}

TEST_F(Limits, PathLimitIsReportedNeverCut) {
    const auto out = run({"-lr", "t"}).out;
    const auto too_long = "0|||||||||36|File name too long|";
    EXPECT_NE(out.find(too_long + deepPath(kLevels, "f") + "\n"), std::string::npos);
    EXPECT_NE(out.find(too_long + deepPath(kLevels, "sub") + "\n"), std::string::npos);
    EXPECT_NE(out.find(too_long + deepPath(2046, "ff") + "\n"), std::string::npos);
    EXPECT_NE(out.find("|||" + deepPath(2045, "xyz") + "\n"), std::string::npos);
    EXPECT_EQ(out.find("/sub/inside"), std::string::npos);
    EXPECT_EQ(out.find("|inside"), std::string::npos);

    // Under -e the directory that cannot be entered says so where its
    // contents would be, and the scan is not whole; a file beyond the limit
    // hides nothing.
    const auto marked = run({"-lre", "t"});
    const std::string sub = too_long + deepPath(kLevels, "sub") + "\n";
    EXPECT_NE(marked.out.find(sub + too_long + deepPath(kLevels, "sub") + "/.\n"),
              std::string::npos);
    EXPECT_EQ(marked.out.find(deepPath(kLevels, "f") + "/.\n"), std::string::npos);
    EXPECT_EQ(marked.out.find(deepPath(2046, "ff") + "/.\n"), std::string::npos);
    EXPECT_EQ(marked.exit_code, 1);
    EXPECT_EQ(marked.err, "");
}

// Cut anywhere, a walk down to the path limit goes on where it stopped, the
// directories on its way opened again one below the other.
TEST_F(Limits, DeepestTreeCutAnywhereGoesOn) {
    continuation::expectGoesOnAfterCuts(tree, "-lrg", {"t"}, 5);
}

TEST_F(Limits, DeepestTreeWithDefaultLimits) {
    expectWholeWalk({});
}

// Identifiers of paths up to the limit, digested block by block from a
// shared folder prefix.
TEST_F(Limits, DeepestTreeWithIdentifiers) {
    reference::Options options;
    options.list = options.recurse = options.ids = true;
    expectSameAsModel({"t"}, options);
}

// Sibling folders whose paths share length but not text must not share
// digest state.
TEST_F(ScanTest, IdentifiersOfLongSiblingFolders) {
    tree.dir("s");
    for (const char c : {'x', 'y', 'z'}) {
        const std::string folder = "s/" + std::string(100, c);
        tree.dir(folder);
        tree.dir(folder + "/" + std::string(70, c));
        tree.file(folder + "/" + std::string(70, c) + "/f");
        tree.file(folder + "/g");
    }
    reference::Options options;
    options.list = options.recurse = options.ids = true;
    expectSameAsModel({"s", "s/" + std::string(100, 'y')}, options);
}

TEST_F(Limits, DeepestTreeWithSmallStack) {
    testing_support::RunOptions options;
    options.limits = {{RLIMIT_STACK, 1024 * 1024}};
    expectWholeWalk(options);
    options.limits = {{RLIMIT_STACK, 256 * 1024}};
    expectWholeWalk(options);
}

TEST_F(Limits, DeepestTreeWithFewDescriptors) {
    testing_support::RunOptions options;
    options.limits = {{RLIMIT_NOFILE, 64}};
    expectWholeWalk(options);
    options.limits = {{RLIMIT_NOFILE, 16}, {RLIMIT_STACK, 256 * 1024}};
    expectWholeWalk(options);
}

// Walking many more entries must not need more memory. Reading ahead on
// worker threads holds a bounded number of entries whatever the tree (some
// 65,536 of them, up to about 16 MiB), so there that bound is allowed on top,
// and the whole walk stays under 32 MiB.
TEST(Memory, PeakResidentMemoryDoesNotGrowWithEntries) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer's shadow memory is most of the peak here";
#endif
#ifdef __SANITIZE_ADDRESS__
    if (readsAhead()) GTEST_SKIP() << "AddressSanitizer keeps freed read-ahead buffers in quarantine";
#endif
    const auto fill = [](const testing_support::TempTree &tree, int dirs, int files) {
        for (int d = 0; d < dirs; ++d) {
            const std::string dir = "d" + std::to_string(d);
            tree.dir(dir);
            for (int f = 0; f < files; ++f) tree.file(dir + "/file" + std::to_string(f));
        }
    };
    const auto peak = [](const testing_support::TempTree &tree) {
        testing_support::RunOptions options;
        options.stdout_path = "/dev/null";
        const std::string report = tree.path("peak");
        const auto result = testing_support::runProgram(
            PEAK_RSS_PATH, {report, TREESCAN_PATH, "-lr", tree.root()}, options);
        EXPECT_EQ(result.exit_code, 0);
        std::ifstream in(report);
        long kib = 0;
        in >> kib;
        EXPECT_GT(kib, 0);
        return kib;
    };
    // Both trees exist before either is measured, so the test process itself
    // is the same size for both runs.
    testing_support::TempTree small_tree, large_tree;
    fill(small_tree, 4, 250);
    fill(large_tree, 40, 1000);
    const long small = peak(small_tree);
    const long large = peak(large_tree);
    const long allowed_kib = readsAhead() ? 16 * 1024 : 1024;
    EXPECT_LT(large - small, allowed_kib)
        << "peak RSS " << small << " KiB for 1,000 entries, " << large << " KiB for 40,000";
    if (readsAhead()) {
        EXPECT_LT(large, 32 * 1024);
    }
}

}  // namespace

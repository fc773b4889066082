// Resources run short: a huge directory, a full file system.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "continuation_checks.h"
#include "scan_fixture.h"
#include "tree_shapes.h"

namespace {

using Resources = ScanTest;

// Peak resident memory of one treescan run, through the small launcher.
long peakKib(const testing_support::TempTree &tree, const std::vector<std::string> &args) {
    testing_support::RunOptions options;
    options.stdout_path = "/dev/null";
    const std::string report = tree.path("peak");
    std::vector<std::string> launch{report, TREESCAN_PATH};
    launch.insert(launch.end(), args.begin(), args.end());
    const auto result = testing_support::runProgram(PEAK_RSS_PATH, launch, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::ifstream in(report);
    long kib = 0;
    in >> kib;
    return kib;
}

TEST_F(Resources, MillionEntryDirectoryInFlatMemory) {
    // Made on a tmpfs where there is one: a million files take a minute on a
    // journalled disk, and every way of running the walk makes its own.
    const bool shm = access("/dev/shm", W_OK) == 0;
    const testing_support::TempTree fast(shm ? "/dev/shm" : "/tmp");
    shapes::many(fast, "small", 1000);
    shapes::many(fast, "huge", 1000000);
    const long small = peakKib(fast, {"-lrg", fast.path("small")});
    const long huge = peakKib(fast, {"-lrg", fast.path("huge")});
    std::cout << "peak resident memory: " << small << " KiB for 1,000 entries, " << huge
              << " KiB for 1,000,000\n";
    RecordProperty("peak_rss_kib_1000000_entries", static_cast<int>(huge));
    EXPECT_LT(huge - small, 1024);

    const auto result = run({"-l", fast.path("huge")});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("\n1000000|1|0|0\n"), std::string::npos);

    // Cut in its middle, the scan goes on, holding the names written there.
    const std::vector<std::string> operand{fast.path("huge")};
    int status = 0;
    const std::string whole = continuation::wholeScan(tree, "-lrg", operand, status);
    const std::string cut = tree.path("cut.scan");
    continuation::writeFile(cut, whole.substr(0, whole.size() / 2));
    EXPECT_EQ(continuation::scanInto(tree, cut, "-lrg", operand, true).exit_code, 0);
    EXPECT_TRUE(continuation::readFile(cut) == whole) << "the scan that went on differs";

    // Another scanner (treescan-mpi, whose ranks share out the entries of one
    // large directory) must write treescan's bytes for it. The runs above
    // have settled the directory's access time.
    if (!scannerIsTreescan()) {
        const std::vector<std::string> args{"-lrg", fast.path("huge")};
        const auto theirs = testing_support::runProgram(TREESCAN_PATH, args);
        const auto mine = run(args);
        EXPECT_EQ(mine.exit_code, 0);
        EXPECT_TRUE(mine.out == theirs.out) << "the stream differs from treescan's";
    }
}

// Standard output is a file on a file system with no room left.
TEST_F(Resources, FullFileSystemIsAWriteError) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    shapes::many(tree, "d", 3000);
    tree.dir("mnt");
    const auto result = testing_support::runProgram(
        "/usr/bin/unshare",
        {"-m", "--propagation", "private", "sh", "-c",
         "mount -t tmpfs -o size=64k tmpfs mnt || exit 99; \"$0\" -lr d > mnt/out; status=$?; "
         "ls -l mnt/out >&2; exit $status",
         TREESCAN_PATH},
        [&] {
            testing_support::RunOptions options;
            options.cwd = tree.root();
            return options;
        }());
    if (result.exit_code == 99) GTEST_SKIP() << "no tmpfs mounts here: " << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
              "treescan: write error: No space left on device\n");
}

}  // namespace

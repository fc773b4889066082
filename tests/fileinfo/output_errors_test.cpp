// Standard output that cannot be written is never a success.
#include <signal.h>

#include "scan_fixture.h"

namespace {

using OutputErrors = ScanTest;

void manyFiles(const testing_support::TempTree &tree) {
    tree.dir("d");
    for (int i = 0; i < 3000; ++i) tree.file("d/file-with-a-long-name-" + std::to_string(i));
}

TEST_F(OutputErrors, FullDeviceIsAWriteError) {
    manyFiles(tree);
    testing_support::RunOptions options;
    options.stdout_path = "/dev/full";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-lr", "d"}, {"d"}, {"-q", "missing"}, {}}) {
        const auto result = run(args, options);
        EXPECT_EQ(result.err, "treescan: write error: No space left on device\n");
        EXPECT_EQ(result.exit_code, 1);
    }
}

TEST_F(OutputErrors, ClosedPipeEndsThroughSigpipeOrAsAWriteError) {
    manyFiles(tree);
    testing_support::RunOptions options;
    options.stdout_closed_pipe = true;
    const auto killed = run({"-lr", "d"}, options);
    EXPECT_EQ(killed.signal, SIGPIPE);

    options.ignore_sigpipe = true;
    const auto ignored = run({"-lr", "d"}, options);
    EXPECT_EQ(ignored.exit_code, 1);
    EXPECT_EQ(ignored.err, "treescan: write error: Broken pipe\n");
}

TEST_F(OutputErrors, LargeOutputArrivesWholeAndInOrder) {
    manyFiles(tree);
    reference::Options options;
    options.list = options.ids = true;
    expectSameAsModel({"d", "d", "d"}, options);
}

}  // namespace

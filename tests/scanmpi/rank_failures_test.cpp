// A rank of treescan-mpi that cannot go on ends the whole scan, with a message
// that names the rank and its host, and the stream has no trailer: no reader
// takes it for a whole scan. The tree is served slowly by the tests' FUSE
// file system, so that rank 1 is handed work while the scan is under way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/fuse_mount.h"
#include "../support/run_program.h"
#include "../support/temp_tree.h"

namespace {

constexpr const char *kTrailer = "@files|dir|other|bytes\n";

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

class RankFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.dir("back");
        tree.dir("mnt");
        tree.dir("elsewhere");
        tree.dir("other");
        tree.dir("other/mnt");
        for (int d = 0; d < 40; ++d) {
            const std::string dir = "back/d" + std::to_string(d);
            tree.dir(dir);
            for (int f = 0; f < 30; ++f) tree.file(dir + "/f" + std::to_string(f), "x");
        }
        std::string why_not;
        mount_ = testing_support::FuseMount::start(tree.path("back"), tree.path("mnt"),
                                                   {"--delay-us", "5000"}, why_not);
        if (!mount_) GTEST_SKIP() << why_not;
    }

    // Runs treescan-mpi -lr mnt on two ranks, rank 1 started by the shell
    // text rank1 (which ends by running "$@"), in the tree's root.
    testing_support::RunResult scan(const std::string &rank1, bool quiet = true) const {
        const std::string wrapper = tree.path("rank-wrapper");
        std::ofstream(wrapper) << "#!/bin/sh\n"
                               << "if [ \"$OMPI_COMM_WORLD_RANK\" = 1 ]; then\n"
                               << rank1 << "\nfi\n"
                               << "exec \"$@\"\n";
        chmod(wrapper.c_str(), 0755);
        std::vector<std::string> args{"--oversubscribe", "-np", "2",  wrapper,
                                      TREESCAN_MPI_PATH, "-lr", "mnt"};
        if (quiet) args.insert(args.begin(), "--quiet");
        testing_support::RunOptions options;
        options.cwd = tree.root();
        options.env = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                       "TREESCAN_THREADS=4"};
        return testing_support::runProgram("/usr/bin/mpirun", args, options);
    }

    testing_support::TempTree tree;
    std::unique_ptr<testing_support::FuseMount> mount_;
};

TEST_F(RankFailures, RankInAnotherWorkingDirectoryCannotSeeTheOperand) {
    struct Case {
        const char *rank1;
        const char *message;
    };
    for (const Case &c : {Case{"cd elsewhere", "cannot open mnt: No such file or directory"},
                          Case{"cd other", "mnt is not the directory that rank 0 scans here"}}) {
        const auto result = scan(c.rank1);
        EXPECT_EQ(result.exit_code, 1) << c.rank1;
        EXPECT_NE(
            result.err.find("treescan-mpi: rank 1 on " + hostName() + ": " + c.message + "\n"),
            std::string::npos)
            << result.err;
        EXPECT_EQ(result.out.find(kTrailer), std::string::npos) << c.rank1;
    }
}

TEST_F(RankFailures, RankThatLosesItsFileSystemEndsTheScan) {
    // Rank 1 reads through a mount of its own, whose server dies under it.
    const std::string rank1 = "exec unshare -m --propagation private sh -c '" TESTFS_PATH
                              " back mnt -f --delay-us 5000 & "
                              "server=$!; while ! mountpoint -q mnt; do sleep 0.01; done; "
                              "(sleep 0.3; kill -9 $server) & exec \"$@\"' sh \"$@\"";
    const auto result = scan(rank1);
    EXPECT_EQ(result.exit_code, 1);
    const std::string named = "treescan-mpi: rank 1 on " + hostName() + ": ";
    const bool lost = result.err.find(named + "lost the file system of mnt\n") != std::string::npos;
    const bool unopened = result.err.find(named + "cannot open mnt: ") != std::string::npos;
    EXPECT_TRUE(lost || unopened) << result.err;
    EXPECT_EQ(result.out.find(kTrailer), std::string::npos);
}

TEST_F(RankFailures, RankThatDiesEndsTheScanAndMpirunNamesIt) {
    // Without --quiet, mpirun says which rank died, and on which host.
    const auto result = scan("(sleep 0.3; kill -9 $$) &", false);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("rank 1"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(hostName()), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find(kTrailer), std::string::npos);
}

}  // namespace

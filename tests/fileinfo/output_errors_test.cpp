// A stream that cannot be written, to standard output or to the file the
// scanner opens itself (-o), is never a success: one message, status 1, and
// under treescan-mpi every rank ends. treescan-mpi is tested with its file
// alone: under mpirun its standard output is a pipe whose failures only
// mpirun sees.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "../support/fuse_mount.h"
#include "scan_fixture.h"

namespace {

enum class Destination { kStandardOutput, kOwnFile };

class OutputErrors : public ScanTest {
  protected:
    static std::vector<Destination> destinations() {
        if (scannerIsTreescan()) return {Destination::kStandardOutput, Destination::kOwnFile};
        return {Destination::kOwnFile};
    }

    static std::string program() { return scannerIsTreescan() ? "treescan" : "treescan-mpi"; }

    // The one message of a failed write to path.
    static std::string writeError(Destination to, const std::string &path,
                                  const std::string &message) {
        const std::string file = to == Destination::kOwnFile ? ": " + path : "";
        return program() + file + ": write error: " + message + "\n";
    }

    // The scanner's own messages: under mpirun, Open MPI may add lines of its
    // own when the job is aborted ("[host:pid] Read -1, expected ...").
    static std::string ownMessages(const std::string &err) {
        if (scannerIsTreescan()) return err;
        std::istringstream lines(err);
        std::string own;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("treescan-mpi: ", 0) == 0) own += line + "\n";
        }
        return own;
    }

    static std::string describe(Destination to) {
        return to == Destination::kOwnFile ? "-o FILE" : "standard output";
    }

    // Runs the scanner with args, its stream sent to path.
    testing_support::RunResult runInto(Destination to, const std::string &path,
                                       std::vector<std::string> args,
                                       testing_support::RunOptions options = {}) const {
        if (to == Destination::kStandardOutput) {
            options.stdout_path = path;
        } else {
            args.insert(args.begin(), {"-o", path});
        }
        return run(args, options);
    }

    // Runs the scanner with args in the tree's root, in a mount namespace of
    // its own once the shell text setup has run there; its stream goes to
    // path. Status 99 of setup: these mounts cannot be made here.
    testing_support::RunResult runMounted(Destination to, const std::string &setup,
                                          const std::string &path,
                                          std::vector<std::string> args) const {
        std::string script = setup + "\nexec \"$0\" \"$@\"";
        if (to == Destination::kStandardOutput) {
            script += " > " + path;
        } else {
            args.insert(args.begin(), {"-o", path});
        }
        std::vector<std::string> command{"-m", "--propagation", "private", "sh", "-c", script};
        for (const std::string &word : scannerCommand()) command.push_back(word);
        command.insert(command.end(), args.begin(), args.end());
        testing_support::RunOptions options;
        options.cwd = tree.root();
        return testing_support::runProgram("/usr/bin/unshare", command, options);
    }

    void manyFiles() const {
        tree.dir("d");
        for (int i = 0; i < 3000; ++i) tree.file("d/file-with-a-long-name-" + std::to_string(i));
    }
};

TEST_F(OutputErrors, FullDeviceIsAWriteError) {
    manyFiles();
    for (const Destination to : destinations()) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"-lr", "d"}, {"d"}, {"-q", "missing"}, {}}) {
            const auto result = runInto(to, "/dev/full", args);
            SCOPED_TRACE(describe(to) + ", " + std::to_string(args.size()) + " arguments");
            EXPECT_EQ(ownMessages(result.err),
                      writeError(to, "/dev/full", "No space left on device"));
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST_F(OutputErrors, FullFileSystemIsAWriteError) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    manyFiles();
    tree.dir("small");
    for (const Destination to : destinations()) {
        const auto result = runMounted(to, "mount -t tmpfs -o size=64k tmpfs small || exit 99",
                                       "small/out.scan", {"-lr", "d"});
        if (result.exit_code == 99) GTEST_SKIP() << "no tmpfs mounts here: " << result.err;
        SCOPED_TRACE(describe(to));
        EXPECT_EQ(ownMessages(result.err),
                  writeError(to, "small/out.scan", "No space left on device"));
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
    }
}

// ext4 turns itself read-only on an error (errors=remount-ro), which its
// trigger_fs_error makes: the file system goes read-only under a scan that
// holds its output file open, as a real fault would. A slow tree keeps the
// scan going well past that point.
TEST_F(OutputErrors, FileSystemTurnedReadOnlyUnderTheScanIsAWriteError) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
    tree.dir("back");
    tree.dir("mnt");
    tree.dir("ro");
    std::string dir = "back";
    for (int level = 0; level < 20; ++level) {
        dir += "/c";
        tree.dir(dir);
        for (int f = 0; f < 4; ++f) tree.file(dir + "/f" + std::to_string(f), "x");
    }
    std::string why_not;
    const auto slow = testing_support::FuseMount::start(tree.path("back"), tree.path("mnt"),
                                                        {"--delay-us", "20000"}, why_not);
    if (!slow) GTEST_SKIP() << why_not;
    const auto made = testing_support::runProgram(
        "/bin/sh", {"-c", "truncate -s 8M \"$0\" && PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q \"$0\"",
                    tree.path("image")});
    if (made.exit_code != 0) GTEST_SKIP() << "no ext4 image (mkfs.ext4): " << made.err;
    const std::string setup =
        "mount -o loop,errors=remount-ro image ro || exit 99\n"
        "trigger=/sys/fs/ext4/$(basename \"$(findmnt -no SOURCE ro)\")/trigger_fs_error\n"
        "[ -w \"$trigger\" ] || { echo \"no $trigger\" >&2; exit 99; }\n"
        "(i=0; while [ ! -e ro/out.scan ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
        " sleep 0.2; echo 1 > \"$trigger\") &";
    const auto result = runMounted(Destination::kOwnFile, setup, "ro/out.scan", {"-lr", "mnt"});
    if (result.exit_code == 99) GTEST_SKIP() << "no ext4 on a loop device here: " << result.err;
    EXPECT_EQ(ownMessages(result.err),
              writeError(Destination::kOwnFile, "ro/out.scan", "Read-only file system"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
}

TEST_F(OutputErrors, OutputFileThatCannotBeOpenedEndsTheScanBeforeItStarts) {
    tree.dir("d");
    tree.dir("locked", 0555);
    for (const std::string path : {"missing/out.scan", "locked/out.scan", "d"}) {
        const auto result = run({"-o", path, "-lr", "d"}, asNobody());
        SCOPED_TRACE(path);
        const int err = path == "d" ? EISDIR : path[0] == 'm' ? ENOENT : EACCES;
        EXPECT_EQ(ownMessages(result.err),
                  program() + ": " + path + ": " + std::strerror(err) + "\n");
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(OutputErrors, ClosedPipeEndsThroughSigpipeOrAsAWriteError) {
    if (!scannerIsTreescan()) GTEST_SKIP() << "under mpirun, standard output is mpirun's pipe";
    manyFiles();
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
    manyFiles();
    reference::Options options;
    options.list = options.ids = true;
    expectSameAsModel({"d", "d", "d"}, options);
    // The same bytes through the file, and nothing on standard output.
    const auto expected = inRoot([&] { return reference::scan({"d", "d", "d"}, options); });
    const auto result = run({"-lgo", "out.scan", "d", "d", "d"});
    std::stringstream written;
    written << std::ifstream(tree.path("out.scan"), std::ios::binary).rdbuf();
    EXPECT_EQ(written.str(), expected.out);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, expected.status);
}

}  // namespace

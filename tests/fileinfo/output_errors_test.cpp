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
#include <sstream>
#include <utility>

#include "scan_fixture.h"

namespace {

enum class Destination { kStandardOutput, kOwnFile };

// A way for the stream's file to fail: the shell text that sets it up in a
// mount namespace of the scan's own (status 99: it cannot be set up here),
// the file, what is scanned, and the system's message.
struct Failure {
    std::string setup;  // empty: nothing to mount
    std::string file;
    std::vector<std::string> args;
    const char *message;
};

// An ext4 image turns itself read-only on an error (errors=remount-ro), which
// trigger_fs_error makes 0.2 s after the scan created ro/out.scan: read-only
// under a scan that holds its file open, as a real fault would be. The tests'
// slow FUSE file system at mnt keeps the scan going well past that point.
const std::string kTurnsReadOnly = std::string("testfs='") + TESTFS_PATH + R"sh('
[ -x "$testfs" ] || exit 99
truncate -s 8M image && PATH=$PATH:/sbin mkfs.ext4 -q image && mkdir ro mnt || exit 99
mount -o loop,errors=remount-ro image ro || exit 99
trigger=/sys/fs/ext4/$(basename "$(findmnt -no SOURCE ro)")/trigger_fs_error
[ -w "$trigger" ] || exit 99
"$testfs" back mnt -f --delay-us 20000 & server=$!
i=0; while ! mountpoint -q mnt && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done
(i=0; while [ ! -e ro/out.scan ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done
 sleep 0.2; echo 1 > "$trigger") &)sh";

class OutputErrors : public ScanTest {
  protected:
    static std::string program() { return scannerIsTreescan() ? "treescan" : "treescan-mpi"; }

    // The scanner's own messages: under mpirun, Open MPI may add lines of its
    // own when the job is aborted ("[host:pid] Read -1, expected ...").
    static std::string ownMessages(const std::string &err) {
        std::istringstream lines(err);
        std::string own;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(program() + ": ", 0) == 0) own += line + "\n";
        }
        return own;
    }

    // Runs the scanner writing to failure.file, after failure.setup.
    testing_support::RunResult runInto(Destination to, const Failure &failure) const {
        std::vector<std::string> args = failure.args;
        testing_support::RunOptions options;
        if (to == Destination::kOwnFile) args.insert(args.begin(), {"-o", failure.file});
        if (failure.setup.empty()) {
            if (to == Destination::kStandardOutput) options.stdout_path = failure.file;
            return run(args, options);
        }
        const std::string redirect = to == Destination::kOwnFile ? "" : " > " + failure.file;
        const std::string script =
            failure.setup + "\n\"$0\" \"$@\"" + redirect +
            "; status=$?; [ -z \"${server:-}\" ] || kill $server; exit $status";
        std::vector<std::string> command{"-m", "--propagation", "private", "sh", "-c", script};
        for (const std::string &word : scannerCommand()) command.push_back(word);
        command.insert(command.end(), args.begin(), args.end());
        options.cwd = tree.root();
        return testing_support::runProgram("/usr/bin/unshare", command, options);
    }

    void manyFiles() const {
        tree.dir("d");
        for (int i = 0; i < 3000; ++i) tree.file("d/file-with-a-long-name-" + std::to_string(i));
    }
};

TEST_F(OutputErrors, EveryFailedWriteIsOneMessageAndStatus1) {
    manyFiles();
    tree.dir("small");
    std::string dir = "back";
    for (tree.dir(dir); dir.size() < 40; tree.dir(dir += "/c")) tree.file(dir + "/f", "x");
    const char *const kFull = "No space left on device";
    const std::vector<Failure> failures = {
        {"", "/dev/full", {"-lr", "d"}, kFull},
        {"", "/dev/full", {"d"}, kFull},
        {"", "/dev/full", {"-q", "missing"}, kFull},
        {"", "/dev/full", {}, kFull},
        {"mount -t tmpfs -o size=64k tmpfs small || exit 99",
         "small/out.scan",
         {"-lr", "d"},
         kFull},
        {kTurnsReadOnly, "ro/out.scan", {"-lr", "mnt"}, "Read-only file system"},
    };
    std::string skipped;
    for (const Destination to : {Destination::kStandardOutput, Destination::kOwnFile}) {
        // Under mpirun, standard output is mpirun's pipe; the file is what counts.
        if (to == Destination::kStandardOutput && !scannerIsTreescan()) continue;
        for (const Failure &failure : failures) {
            if (to == Destination::kStandardOutput && failure.file == "ro/out.scan") continue;
            SCOPED_TRACE(failure.file + (to == Destination::kOwnFile ? " as -o" : ""));
            if (!failure.setup.empty() && geteuid() != 0) {
                skipped = "mounting needs root";
                continue;
            }
            const auto result = runInto(to, failure);
            if (result.exit_code == 99) {
                skipped = "cannot mount here: " + result.err;
                continue;
            }
            const std::string file = to == Destination::kOwnFile ? ": " + failure.file : "";
            EXPECT_EQ(ownMessages(result.err),
                      program() + file + ": write error: " + failure.message + "\n");
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.out, "");
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(OutputErrors, OutputFileThatCannotBeOpenedEndsTheScanBeforeItStarts) {
    tree.dir("d");
    tree.dir("locked", 0555);
    for (const auto &[path, err] : {std::pair<std::string, int>{"missing/out.scan", ENOENT},
                                    {"locked/out.scan", EACCES},
                                    {"d", EISDIR}}) {
        const auto result = run({"-o", path, "-lr", "d"}, asNobody());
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
    // The same bytes through the file, in many writes.
    const auto expected = inRoot([&] { return reference::scan({"d", "d", "d"}, options); });
    EXPECT_EQ(run({"-lgo", "out.scan", "d", "d", "d"}).out, "");
    std::stringstream written;
    written << std::ifstream(tree.path("out.scan"), std::ios::binary).rdbuf();
    EXPECT_EQ(written.str(), expected.out);
}

}  // namespace

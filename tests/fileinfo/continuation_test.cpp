// A scan that was killed as it went (treescan, or rank 0 or another rank of
// treescan-mpi), or stopped by a full disk, goes on where it stopped with -c
// and writes what an uninterrupted scan writes; a file that is not such a
// scan is left as it is. The cuts anywhere in a stream are tried on the
// suite's own trees (HostileNames, Limits, IncompleteListing, Resources).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "../support/fuse_mount.h"
#include "continuation_checks.h"
#include "scan_fixture.h"
#include "tree_shapes.h"

namespace {

using continuation::readFile;
using continuation::scanInto;
using continuation::writeFile;

class Continuation : public ScanTest {
  protected:
    static std::string program() { return scannerIsTreescan() ? "treescan" : "treescan-mpi"; }

    // The scanner, with each rank of treescan-mpi writing its process id to
    // rank-N.pid first, so that one of them can be killed.
    std::vector<std::string> scannerWithRankIds() const {
        std::vector<std::string> command = scannerCommand();
        if (command.size() < 3) return command;
        const std::string wrapper = tree.path("rank-wrapper");
        std::ofstream(wrapper) << "#!/bin/sh\necho $$ > " << tree.root()
                               << "/rank-$OMPI_COMM_WORLD_RANK.pid\nexec \"$@\"\n";
        chmod(wrapper.c_str(), 0755);
        command.insert(command.begin() + 2, wrapper);
        return command;
    }

    // The process to kill: the scanner itself, or rank `rank` of treescan-mpi.
    pid_t victim(pid_t scanner, int rank) const {
        if (scannerIsTreescan()) return scanner;
        pid_t pid = 0;
        std::ifstream(tree.path("rank-" + std::to_string(rank) + ".pid")) >> pid;
        return pid;
    }
};

// Served slowly, the scan is killed once its file holds a share of the whole
// scan's bytes: treescan itself, or rank 0 and then another rank of
// treescan-mpi. It then goes on, as often as it is killed.
TEST_F(Continuation, KilledAsItGoesThenGoesOn) {
    tree.dir("back");
    tree.dir("mnt");
    shapes::wide(tree, "back", 30, 60);
    tree.dir("back/names");
    shapes::hostile(tree, "back/names");
    tree.dir("back/large");
    shapes::large(tree, "back/large", 3000, 5);
    std::string why_not;
    const auto mount = testing_support::FuseMount::start(tree.path("back"), tree.path("mnt"),
                                                         {"--delay-us", "100"}, why_not);
    if (!mount) GTEST_SKIP() << why_not;
    const std::vector<std::string> operands{"mnt"};
    int status = 0;
    const std::string whole = continuation::wholeScan(tree, "-lrg", operands, status);
    ASSERT_EQ(status, 0);
    const std::string file = tree.path("killed.scan");
    int kills = 0;
    struct Kill {
        double share;  // of the whole scan's bytes in the file first
        int rank;      // of treescan-mpi
    };
    for (const Kill kill : {Kill{0.3, 0}, Kill{0.6, 1}, Kill{0.9, 0}}) {
        SCOPED_TRACE("killed at " + std::to_string(kill.share) + " of the stream, rank " +
                     std::to_string(kill.rank));
        unlink(file.c_str());
        for (const auto &pid : {0, 1}) unlink(tree.path("rank-" + std::to_string(pid) + ".pid").c_str());
        testing_support::RunOptions options;
        options.cwd = tree.root();
        options.while_running = [&](pid_t scanner) {
            const auto target = static_cast<off_t>(kill.share * static_cast<double>(whole.size()));
            struct stat st {};
            for (int waited = 0; waited < 60000; ++waited) {
                if (stat(file.c_str(), &st) == 0 && st.st_size >= target) {
                    const pid_t pid = victim(scanner, kill.rank);
                    if (pid > 0 && ::kill(pid, SIGKILL) == 0) ++kills;
                    return;
                }
                if (::kill(scanner, 0) != 0) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        runScannerCommand(scannerWithRankIds(), {"-lrg", "-o", file, "mnt"}, options);
        for (int again = 0; again < 3 && readFile(file) != whole; ++again) {
            const auto result = scanInto(tree, file, "-lrg", operands, true);
            EXPECT_EQ(result.exit_code, 0) << result.err;
        }
        EXPECT_TRUE(readFile(file) == whole) << "the scan that went on differs";
    }
    EXPECT_GT(kills, 0) << "every scan ended before it could be killed";
}

// A full disk stops the scan; once there is room, it goes on.
TEST_F(Continuation, FullDiskStopsTheScanThenItGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    tree.dir("d");
    for (int i = 0; i < 3000; ++i) tree.file("d/file-with-a-long-name-" + std::to_string(i));
    tree.dir("small");
    int status = 0;
    const std::string whole = continuation::wholeScan(tree, "-lrg", {"d"}, status);
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs small || exit 99\n"
        "\"$@\" -lrg -o small/out.scan d 2> first.err; echo $? > first.status\n"
        "mount -o remount,size=8m small || exit 99\n"
        "\"$@\" -lrgc -o small/out.scan d; status=$?; cp small/out.scan out.scan; exit $status";
    std::vector<std::string> command{"-m", "--propagation", "private", "sh", "-c", script, "sh"};
    for (const std::string &word : scannerCommand()) command.push_back(word);
    testing_support::RunOptions options;
    options.cwd = tree.root();
    const auto result = testing_support::runProgram("/usr/bin/unshare", command, options);
    if (result.exit_code == 99) GTEST_SKIP() << "no tmpfs mounts here: " << result.err;
    EXPECT_EQ(readFile(tree.path("first.status")), "1\n");
    EXPECT_NE(readFile(tree.path("first.err"))
                  .find(program() + ": small/out.scan: write error: No space left on device"),
              std::string::npos);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(readFile(tree.path("out.scan")) == whole) << "the scan that went on differs";
}

// What -c does not go on with, and what it leaves as it is.
TEST_F(Continuation, FilesItDoesNotGoOnWith) {
    tree.dir("d");
    tree.dir("e");
    for (int i = 0; i < 50; ++i) tree.file("d/f" + std::to_string(i), "x");
    int status = 0;
    const std::string whole = continuation::wholeScan(tree, "-lrg", {"d"}, status);
    const std::string cut = whole.substr(0, whole.size() / 2);
    mkfifo(tree.path("fifo").c_str(), 0644);
    struct Case {
        const char *what;
        std::string held;  // what the file holds first; "-" for no file
        std::vector<std::string> args;
        int status;
        std::string message;  // the start of standard error after "program: "
        std::string after;    // what the file holds after
    };
    const std::string f = tree.path("f.scan");
    const std::vector<Case> cases{
        {"a whole scan", whole, {"-lrgc", "-o", f, "d"}, 0, f + ": holds a whole scan already", whole},
        {"another layout", cut, {"-lrc", "-o", f, "d"}, 1,
         f + ": cannot go on with it: it does not begin with the header of a scan without -g", cut},
        {"other operands", cut, {"-lrgc", "-o", f, "e"}, 1, f + ": cannot go on with it: line 5:", cut},
        {"no records under -q", cut, {"-lrgqc", "-o", f, "d"}, 1, "-c: a scan under -q", cut},
        {"no -o file", cut, {"-lrgc", "d"}, 1, "-c goes on with the scan in the file", cut},
        {"a FIFO", "-", {"-lrgc", "-o", tree.path("fifo"), "d"}, 1,
         tree.path("fifo") + ": -c goes on with a scan in a regular file only", "-"},
        {"no file yet", "-", {"-lrgc", "-o", f, "d"}, 0, "", whole},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(f.c_str());
        if (c.held != "-") writeFile(f, c.held);
        testing_support::RunOptions options;
        options.cwd = tree.root();
        const auto result = runScanner(c.args, options);
        EXPECT_EQ(result.exit_code, c.status);
        if (c.message.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err.rfind(program() + ": " + c.message, 0), 0u) << result.err;
        }
        if (c.after != "-") {
            EXPECT_TRUE(readFile(f) == c.after) << "the file changed";
        }
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace

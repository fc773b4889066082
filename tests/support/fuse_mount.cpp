/*
 * Starts the test file system server as a forked child in the foreground and waits until a
 * different device shows at the mount point. If the server is not built, /dev/fuse is not usable,
 * the caller is not root, or the mount does not appear, start returns null and says why. The
 * destructor unmounts lazily and then reaps the server, escalating from SIGTERM to SIGKILL.
 */
#include "fuse_mount.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Whether a file system other than its parent's is mounted at path.
bool mounted(const std::string &path) {
    // A path whose own stat or parent stat fails counts as not mounted, so polling goes on until
    // the server has set up the mount.
    struct stat here {
    }, parent{};
    return stat(path.c_str(), &here) == 0 && stat((path + "/..").c_str(), &parent) == 0 &&
           here.st_dev != parent.st_dev;
}

void pause(long milliseconds) {
    struct timespec ts = {0, milliseconds * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

std::unique_ptr<FuseMount> FuseMount::start(const std::string &backing,
                                            const std::string &mountpoint,
                                            const std::vector<std::string> &options,
                                            std::string &why_not) {
    // TESTS_PATH is empty when the server was not built, and that case is reported before any
    // check of the machine.
    const std::string server = TESTFS_PATH;
    if (server.empty()) {
        why_not = "the test file system was not built (no libfuse3 development files)";
        return nullptr;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        why_not = "/dev/fuse is not there or not usable";
        return nullptr;
    }
    if (geteuid() != 0) {
        why_not = "mounting a FUSE file system here needs root";
        return nullptr;
    }
    // Others may read it: tests run the scanner as an unprivileged user too.
    std::vector<std::string> args{server, backing, mountpoint, "-f", "-o", "allow_other"};
    args.insert(args.end(), options.begin(), options.end());
    const pid_t pid = fork();
    if (pid < 0) {
        why_not = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        std::vector<char *> argv;
        // argv points into args, which stays alive in the child until execv. If exec fails,
        // _exit(127) ends the child, and the parent's waitpid sees that as an early end with
        // status 127.
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(server.c_str(), argv.data());
        _exit(127);
    }
    // 500 tries with 10 ms between them is about the 5 s the message below gives.
    for (int waited = 0; waited < 500; ++waited) {
        if (mounted(mountpoint)) return std::unique_ptr<FuseMount>(new FuseMount(mountpoint, pid));
        int status = 0;
        // WNOHANG lets the loop notice a server that has already exited, for example on a failed
        // exec or a rejected option, instead of waiting out the full timeout.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            why_not = "the test file system ended before it was mounted (status " +
                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
            return nullptr;
        }
        pause(10);
    }
    // On timeout the server is terminated and reaped, so no zombie is left behind.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    why_not = "the test file system did not appear at " + mountpoint + " within 5 s";
    return nullptr;
}

FuseMount::~FuseMount() {
    // Unmounting ends the server's loop; a lazy unmount cannot be held up by a
    // process still inside it.
    if (umount2(mountpoint_.c_str(), MNT_DETACH) != 0) kill(server_, SIGTERM);
    // This gives the same 5 s for the server to exit before it is killed outright.
    for (int waited = 0; waited < 500; ++waited) {
        if (waitpid(server_, nullptr, WNOHANG) == server_) return;
        pause(10);
    }
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
}

}  // namespace testing_support

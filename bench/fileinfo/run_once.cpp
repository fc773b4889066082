// Runs one command and reports its wall time and peak resident memory as
// "WALL_NS MAXRSS_KIB STATUS" on standard output.
//
// Usage: fileinfo_run_once OUTPUT COMMAND [ARG...]
//   The command's standard output goes to the file OUTPUT (/dev/null to drop it).
//
// The kernel folds the resident size of the process that calls exec into the
// child's ru_maxrss, so a command started straight from a big interpreter
// reports the interpreter's size. Starting it from this small program keeps the
// figure to what the command itself used.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

long long nowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    // Opened before the clock starts, so only the command is timed.
    const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "fileinfo_run_once: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    std::fflush(stdout);

    const long long start = nowNs();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fileinfo_run_once: fork");
        return 2;
    }
    if (pid == 0) {
        if (dup2(out, STDOUT_FILENO) < 0) {
            _exit(126);
        }
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "fileinfo_run_once: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("fileinfo_run_once: wait4");
            return 2;
        }
    }
    const long long wall = nowNs() - start;
    close(out);

    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%lld %ld %d\n", wall, usage.ru_maxrss, code);
    return 0;
}

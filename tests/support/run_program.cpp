/*
 * runProgram makes a temporary file for standard error, and one for standard output unless
 * stdout_path is given, then forks. The child, in startChild, rewires its descriptors, applies
 * each RunOptions field and execs the program. The parent runs while_running, waits with wait4 to
 * collect the exit status and peak memory, reads the captured text and deletes its temporary
 * files. A setup failure in the child shows as exit code 127, the same as a program that exits
 * with 127 itself.
 */
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string tempFile(const char *tag) {
    std::string path = std::string("/tmp/treescan-run-") + tag + "-XXXXXX";
    // mkstemp fills in the X's and creates the file. The descriptor is closed at once, because the
    // child reopens the file by path.
    const int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return path;
}

// In the child: exits with 127 on any failure to set up, so the test sees it.
[[noreturn]] void startChild(const std::string &program, const std::vector<std::string> &args,
                             const RunOptions &options, const std::string &out_path,
                             const std::string &err_path) {
    // There is no O_CREAT here, so the file must already exist. The temporary files do, and a
    // given stdout_path must too, or out is negative and the child exits with 127.
    int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
    if (options.stdout_closed_pipe) {
        int fds[2];
        if (pipe(fds) != 0) _exit(127);
        // With the read end closed, the program's writes to standard output fail with EPIPE or
        // raise SIGPIPE, depending on ignore_sigpipe.
        close(fds[0]);
        out = fds[1];
    }
    // stderr is duplicated from out after the pipe has replaced it, so merged error text goes to
    // the same place as standard output.
    const int err = options.merge_stderr ? dup(out) : open(err_path.c_str(), O_WRONLY | O_TRUNC);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in < 0 || dup2(null_in, 0) < 0) _exit(127);
    // This runs after the dup2 calls, so the program inherits only descriptors 0, 1 and 2, at
    // least among those below 1024.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The disposition is set both ways because an ignored SIGPIPE in the test process would
    // otherwise be passed through exec.
    signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    // Groups are dropped and gid is set before setuid, because once the uid is unprivileged the
    // process can no longer change its groups.
    if (options.drop_privileges && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedGid) != 0 ||
            setuid(kUnprivilegedUid) != 0) {
            _exit(127);
        }
    }
    for (const std::string &variable : options.env) {
        if (putenv(const_cast<char *>(variable.c_str())) != 0) _exit(127);
    }
    for (const auto &[resource, value] : options.limits) {
        const struct rlimit limit { value, value };
        if (setrlimit(resource, &limit) != 0) _exit(127);
    }
    std::vector<char *> argv;
    std::string argv0 = options.argv0.empty() ? program : options.argv0;
    argv.push_back(argv0.data());
    // The arguments are copied because execv needs char pointers and args is const. The copies
    // live until execv replaces the process.
    std::vector<std::string> copies = args;
    for (auto &arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options) {
    const std::string out_path = options.stdout_path.empty() ? tempFile("out") : "";
    const std::string err_path = tempFile("err");
    const std::string &target = options.stdout_path.empty() ? out_path : options.stdout_path;

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) startChild(program, args, options, target, err_path);
    // The callback runs before the wait, so it can signal or inspect the child while the child is
    // still running.
    if (options.while_running) options.while_running(pid);

    int status = 0;
    struct rusage usage {};
    // wait4 is retried for as long as it fails, for example when a signal interrupts it.
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    RunResult result;
    if (!out_path.empty()) result.out = readFile(out_path);
    result.err = readFile(err_path);
    // exit_code keeps its -1 when the program was killed, and signal stays 0 on a normal exit.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.max_rss_kib = usage.ru_maxrss;
    if (!out_path.empty()) unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

}  // namespace testing_support

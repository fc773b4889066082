// Runs a program in a child process and captures what it wrote and how it
// ended, optionally as another user and under resource limits.
#ifndef TESTS_SUPPORT_RUN_PROGRAM_H
#define TESTS_SUPPORT_RUN_PROGRAM_H

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct RunOptions {
    std::string argv0;                           // empty: the program path
    std::string cwd;                             // empty: unchanged
    bool drop_privileges = false;                // run as nobody when root
    std::vector<std::pair<int, rlim_t>> limits;  // (RLIMIT_*, soft and hard value)
    std::string stdout_path;                     // write standard output there instead
    bool stdout_closed_pipe = false;             // a pipe nobody reads
    bool merge_stderr = false;                   // 2>&1
    bool ignore_sigpipe = false;
    std::vector<std::string> env;  // NAME=value, added to the environment
    // Runs in the test's process while the program runs, given its process id.
    std::function<void(pid_t)> while_running;
};

struct RunResult {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when killed by a signal
    int signal = 0;
    long max_rss_kib = 0;
};

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options = {});

// The uid and gid that drop_privileges switches to.
constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

}  // namespace testing_support

#endif

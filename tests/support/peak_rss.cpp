// peak_rss REPORT PROGRAM ARGS...: runs PROGRAM and writes its peak resident
// memory in KiB to REPORT. A process forked from a large test binary would
// count the parent's pages until exec; this small one counts only its child's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc < 3) return 127;
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 127;
    FILE *report = std::fopen(argv[1], "w");
    if (report == nullptr) return 127;
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/*
 * The least any listing of a directory must do: read its entries with
 * getdents64 and each entry's status with fstatat, and nothing else. Prints
 * the time of each pass in nanoseconds, one line per pass.
 *
 * floor DIRECTORY [PASSES]
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Returns the entries read, or -1. */
static long one_pass(const char *directory, uint64_t *checksum) {
    static char buffer[64 * 1024] __attribute__((aligned(8)));
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    long entries = 0;
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            struct linux_dirent64 *d = (struct linux_dirent64 *)(buffer + offset);
            offset += d->d_reclen;
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                *checksum += (uint64_t)st.st_size + (uint64_t)st.st_mtime;
                entries++;
            }
        }
    }
    close(fd);
    return entries;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIRECTORY [PASSES]\n", argv[0]);
        return 2;
    }
    int passes = argc > 2 ? atoi(argv[2]) : 1;
    uint64_t checksum = 0;
    for (int i = 0; i < passes; i++) {
        int64_t start = now_ns();
        long entries = one_pass(argv[1], &checksum);
        int64_t elapsed = now_ns() - start;
        if (entries < 0) {
            perror(argv[1]);
            return 1;
        }
        printf("%lld %ld\n", (long long)elapsed, entries);
    }
    /* Keeps the status reads from being optimised away. */
    fprintf(stderr, "checksum %llu\n", (unsigned long long)checksum);
    return 0;
}

/*
 * A read-only FUSE passthrough for tests and benchmarks: it can be slow, the
 * way a remote file system waits for a metadata round trip, and its directory
 * reads can fail part way, the way NFS (ESTALE), a failing disk (EIO) or a
 * dropped connection fail them.
 *
 * Usage: treescan_testfs BACKING MOUNTPOINT [--delay-us N] [--fail-readdir RULE]...
 *                        [FUSE OPTIONS...]
 *   --delay-us N   wait N microseconds in every lookup, status read and
 *                  directory read (SLOWFS_DELAY_US sets it too)
 *   --fail-readdir ERROR:AFTER:TIMES:DIR
 *                  reading DIR (relative to BACKING, "." for its root) fails
 *                  with ERROR (a number or EIO, ESTALE, ENOMEM, EINTR, EACCES,
 *                  ENOENT, ENOTDIR) once AFTER entries of it were returned,
 *                  counting "." and ".." as the backing directory lists them;
 *                  each opening of DIR fails there TIMES times and then reads
 *                  on, or fails every time when TIMES is "always".
 * e.g. treescan_testfs /tmp/tree /tmp/mnt -f --fail-readdir EIO:500:always:bad
 * Unmount with fusermount3 -u or umount.
 */
#define FUSE_USE_VERSION 31
/* The struct stat handed to libfuse must be the one it was built with: on
 * i386, Debian's libfuse3 has the system's 32-bit time_t. */
#undef _TIME_BITS

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kMaxRules = 32 };

struct Rule {
    char dir[PATH_MAX]; /* relative to the backing folder, "." for its root */
    int error;
    long after;
    long times; /* failures per opening; -1: every time */
};

/* One opened directory: entries are numbered in the backing order, and the
 * kernel's offset is the number of the next entry to return. */
struct OpenDir {
    DIR *dir;
    long next; /* the number of the entry readdir gives next */
    const struct Rule *rule;
    long failures_left;
};

static int backing_fd = -1;
static long delay_us = 0;
static struct Rule rules[kMaxRules];
static int rule_count = 0;

/* One round trip. */
static void wait_round_trip(void) {
    if (delay_us <= 0) return;
    struct timespec ts = {delay_us / 1000000L, (delay_us % 1000000L) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* FUSE paths start with "/"; the backing tree is opened relative to its root. */
static const char *relative(const char *path) {
    return path[1] == '\0' ? "." : path + 1;
}

static int test_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    (void)fi;
    wait_round_trip();
    return fstatat(backing_fd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static const struct Rule *rule_for(const char *dir) {
    for (int i = 0; i < rule_count; ++i) {
        if (strcmp(rules[i].dir, dir) == 0) return &rules[i];
    }
    return NULL;
}

static int test_opendir(const char *path, struct fuse_file_info *fi) {
    const int fd = openat(backing_fd, relative(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return -errno;
    struct OpenDir *open_dir = calloc(1, sizeof *open_dir);
    if (open_dir == NULL || (open_dir->dir = fdopendir(fd)) == NULL) {
        const int err = open_dir == NULL ? ENOMEM : errno;
        free(open_dir);
        close(fd);
        return -err;
    }
    open_dir->rule = rule_for(relative(path));
    open_dir->failures_left = open_dir->rule != NULL ? open_dir->rule->times : 0;
    fi->fh = (uint64_t)(uintptr_t)open_dir;
    return 0;
}

/* Moves d to entry number offset, from the start when it is behind. */
static int seek_to(struct OpenDir *d, off_t offset) {
    if (offset < d->next) {
        rewinddir(d->dir);
        d->next = 0;
    }
    while (d->next < offset) {
        errno = 0;
        if (readdir(d->dir) == NULL) return errno != 0 ? -errno : 0;
        ++d->next;
    }
    return 0;
}

/* Whether the reply must stop before entry d->next: the rule's point is
 * reached and this opening still fails there. */
static int fails_here(const struct OpenDir *d) {
    return d->rule != NULL && d->next >= d->rule->after && d->failures_left != 0;
}

/* One round trip for each batch of entries the kernel asks for. */
static int test_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
    (void)path;
    (void)flags;
    struct OpenDir *d = (struct OpenDir *)(uintptr_t)fi->fh;
    wait_round_trip();
    const int moved = seek_to(d, offset);
    if (moved != 0) return moved;
    for (int filled = 0;; ++filled) {
        if (fails_here(d)) {
            /* The entries of this reply arrive; the next read fails. */
            if (filled > 0) return 0;
            if (d->failures_left > 0) --d->failures_left;
            return -d->rule->error;
        }
        const long position = telldir(d->dir);
        errno = 0;
        struct dirent *entry = readdir(d->dir);
        if (entry == NULL) return -errno;
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)(DTTOIF(entry->d_type));
        if (fill(buf, entry->d_name, &st, d->next + 1, 0) != 0) {
            /* No room left: the kernel asks for this entry again. */
            seekdir(d->dir, position);
            return 0;
        }
        ++d->next;
    }
}

static int test_releasedir(const char *path, struct fuse_file_info *fi) {
    (void)path;
    struct OpenDir *d = (struct OpenDir *)(uintptr_t)fi->fh;
    closedir(d->dir);
    free(d);
    return 0;
}

static int test_readlink(const char *path, char *buf, size_t size) {
    wait_round_trip();
    const ssize_t n = readlinkat(backing_fd, relative(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

/* The inode numbers are the tree's own, as a shared file system gives every
 * client the same ones: mounts of one tree on several hosts then agree. */
static void *test_init(struct fuse_conn_info *conn, struct fuse_config *config) {
    (void)conn;
    config->use_ino = 1;
    return NULL;
}

static const struct fuse_operations operations = {
    .init = test_init,
    .getattr = test_getattr,
    .readlink = test_readlink,
    .opendir = test_opendir,
    .readdir = test_readdir,
    .releasedir = test_releasedir,
};

static int error_number(const char *text) {
    static const struct {
        const char *name;
        int value;
    } names[] = {{"EIO", EIO},       {"ESTALE", ESTALE}, {"ENOMEM", ENOMEM},  {"EINTR", EINTR},
                 {"EACCES", EACCES}, {"ENOENT", ENOENT}, {"ENOTDIR", ENOTDIR}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (strcmp(text, names[i].name) == 0) return names[i].value;
    }
    char *end = NULL;
    const long value = strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && value > 0 && value < 4096 ? (int)value : 0;
}

/* Reads a decimal from 0 to LONG_MAX that fills text. */
static int read_count(const char *text, long *value) {
    char *end = NULL;
    errno = 0;
    *value = strtol(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0' && errno == 0 ? 0 : -1;
}

/* ERROR:AFTER:TIMES:DIR; DIR comes last so that it may hold colons. */
static int parse_rule(char *text, struct Rule *rule) {
    char *fields[3];
    for (int i = 0; i < 3; ++i) {
        fields[i] = text;
        text = strchr(text, ':');
        if (text == NULL) return -1;
        *text++ = '\0';
    }
    rule->error = error_number(fields[0]);
    if (rule->error == 0 || read_count(fields[1], &rule->after) != 0) return -1;
    rule->times = -1;
    if (strcmp(fields[2], "always") != 0 &&
        (read_count(fields[2], &rule->times) != 0 || rule->times < 1)) {
        return -1;
    }
    if (snprintf(rule->dir, sizeof rule->dir, "%s", *text != '\0' ? text : ".") >=
        (int)sizeof rule->dir) {
        return -1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s BACKING MOUNTPOINT [--delay-us N] "
                "[--fail-readdir ERROR:AFTER:TIMES|always:DIR]... [FUSE OPTIONS...]\n",
                argv[0]);
        return 2;
    }
    const char *delay = getenv("SLOWFS_DELAY_US");
    if (delay != NULL) delay_us = strtol(delay, NULL, 10);
    backing_fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing_fd < 0) {
        perror(argv[1]);
        return 1;
    }
    /* FUSE takes the mount point and its own options; the rest are ours. */
    char **fuse_argv = calloc((size_t)argc, sizeof *fuse_argv);
    if (fuse_argv == NULL) return 1;
    int fuse_argc = 0;
    fuse_argv[fuse_argc++] = argv[0];
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--delay-us") == 0 && i + 1 < argc) {
            delay_us = strtol(argv[++i], NULL, 10);
        } else if (strcmp(argv[i], "--fail-readdir") == 0 && i + 1 < argc) {
            char rule[PATH_MAX + 64];
            const char *text = argv[++i];
            if (rule_count == kMaxRules ||
                snprintf(rule, sizeof rule, "%s", text) >= (int)sizeof rule ||
                parse_rule(rule, &rules[rule_count]) != 0) {
                fprintf(stderr, "%s: bad --fail-readdir rule '%s'\n", argv[0], text);
                return 2;
            }
            ++rule_count;
        } else {
            fuse_argv[fuse_argc++] = argv[i];
        }
    }
    const int status = fuse_main(fuse_argc, fuse_argv, &operations, NULL);
    free(fuse_argv);
    return status;
}

/*
 * A read-only FUSE passthrough that waits 500 microseconds in every lookup,
 * status read and directory read, the way a remote file system waits for a
 * metadata round trip. The scanner benchmark walks a tree through it.
 *
 * Usage: fileinfo_slowfs BACKING MOUNTPOINT [FUSE OPTIONS...]
 *   e.g. fileinfo_slowfs /tmp/tree /tmp/slow -o max_threads=64
 *   SLOWFS_DELAY_US sets another delay. Unmount with fusermount3 -u.
 */
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int backing_fd = -1;
static long delay_us = 500;

/* One round trip. */
static void wait_round_trip(void) {
    struct timespec ts = {0, delay_us * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* FUSE paths start with "/"; the backing tree is opened relative to its root. */
static const char *relative(const char *path) {
    return path[1] == '\0' ? "." : path + 1;
}

/* Every lookup of a name goes through here in the high-level interface. */
static int slow_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    (void)fi;
    wait_round_trip();
    return fstatat(backing_fd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int slow_opendir(const char *path, struct fuse_file_info *fi) {
    const int fd = openat(backing_fd, relative(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return -errno;
    DIR *dir = fdopendir(fd);
    if (dir == NULL) {
        const int err = errno;
        close(fd);
        return -err;
    }
    fi->fh = (uint64_t)(uintptr_t)dir;
    return 0;
}

/* One round trip for each batch of entries the kernel asks for. */
static int slow_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
    (void)path;
    (void)flags;
    DIR *dir = (DIR *)(uintptr_t)fi->fh;
    wait_round_trip();
    if (offset != telldir(dir)) seekdir(dir, offset);
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (entry == NULL) return -errno;
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)(DTTOIF(entry->d_type));
        if (fill(buf, entry->d_name, &st, telldir(dir), 0) != 0) return 0;
    }
}

static int slow_releasedir(const char *path, struct fuse_file_info *fi) {
    (void)path;
    closedir((DIR *)(uintptr_t)fi->fh);
    return 0;
}

static int slow_readlink(const char *path, char *buf, size_t size) {
    wait_round_trip();
    const ssize_t n = readlinkat(backing_fd, relative(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

static const struct fuse_operations operations = {
    .getattr = slow_getattr,
    .readlink = slow_readlink,
    .opendir = slow_opendir,
    .readdir = slow_readdir,
    .releasedir = slow_releasedir,
};

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s BACKING MOUNTPOINT [FUSE OPTIONS...]\n", argv[0]);
        return 2;
    }
    const char *delay = getenv("SLOWFS_DELAY_US");
    if (delay != NULL) delay_us = strtol(delay, NULL, 10);
    backing_fd = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing_fd < 0) {
        perror(argv[1]);
        return 1;
    }
    /* FUSE takes the mount point and its options; the backing folder is ours. */
    argv[1] = argv[0];
    return fuse_main(argc - 1, argv + 1, &operations, NULL);
}

/*
 * A read-only FUSE file system that makes up a large tree without storing it,
 * for measuring memory on trees too large to create: the root holds TOPS
 * directories t000000..., each holds SUBS directories s000000..., and each of
 * those FILES regular files f000000... of a few bytes each.
 *
 * Usage: scanmpi_synthfs TOPS SUBS FILES MOUNTPOINT [FUSE OPTIONS...]
 *   e.g. scanmpi_synthfs 100 100 1000 /tmp/synth   (10,010,101 entries)
 */
#define FUSE_USE_VERSION 31
/* libfuse3 on i386 has the system's 32-bit time_t. */
#undef _TIME_BITS

#include <errno.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static long tops, subs, files;

/* Which object a path names: depth 0 is the root, 1 a top directory, 2 a
 * subdirectory, 3 a file; -1 for none. */
struct Place {
    int depth;
    long top, sub, file;
};

static int component(const char **path, char letter, long count, long *index) {
    const char *p = *path;
    if (*p != '/' || p[1] != letter) return 0;
    char *end = NULL;
    *index = strtol(p + 2, &end, 10);
    if (end != p + 8 || *index < 0 || *index >= count || (*end != '\0' && *end != '/')) return 0;
    *path = end;
    return 1;
}

static struct Place place(const char *path) {
    struct Place at = {-1, 0, 0, 0};
    if (strcmp(path, "/") == 0) {
        at.depth = 0;
        return at;
    }
    if (!component(&path, 't', tops, &at.top)) return at;
    if (*path == '\0') {
        at.depth = 1;
        return at;
    }
    if (!component(&path, 's', subs, &at.sub)) return at;
    if (*path == '\0') {
        at.depth = 2;
        return at;
    }
    if (!component(&path, 'f', files, &at.file) || *path != '\0') return at;
    at.depth = 3;
    return at;
}

/* Distinct inode numbers for every object, so that no directory looks like
 * its own ancestor. */
static ino_t inode(struct Place at) {
    switch (at.depth) {
        case 0:
            return 1;
        case 1:
            return (ino_t)(2 + at.top);
        case 2:
            return (ino_t)(2 + tops + at.top * subs + at.sub);
        default:
            return (ino_t)(2 + tops + tops * subs + (at.top * subs + at.sub) * files + at.file);
    }
}

static int synth_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    (void)fi;
    const struct Place at = place(path);
    if (at.depth < 0) return -ENOENT;
    memset(st, 0, sizeof *st);
    st->st_ino = inode(at);
    st->st_mode = at.depth == 3 ? S_IFREG | 0644 : S_IFDIR | 0755;
    st->st_nlink = at.depth == 3 ? 1 : 2;
    st->st_size = at.depth == 3 ? at.file % 4096 : 4096;
    st->st_mtime = st->st_atime = st->st_ctime = 1790000000;
    return 0;
}

static int synth_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
    (void)fi;
    (void)flags;
    const struct Place at = place(path);
    if (at.depth < 0 || at.depth > 2) return -ENOTDIR;
    const long count = at.depth == 0 ? tops : at.depth == 1 ? subs : files;
    const char letter = at.depth == 0 ? 't' : at.depth == 1 ? 's' : 'f';
    for (long i = offset; i < count; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%c%06ld", letter, i);
        if (fill(buf, name, NULL, i + 1, 0) != 0) break;
    }
    return 0;
}

/* The inode numbers are the tree's own, as a shared file system gives every
 * client the same ones: mounts of one tree on several hosts then agree. */
static void *synth_init(struct fuse_conn_info *conn, struct fuse_config *config) {
    (void)conn;
    config->use_ino = 1;
    return NULL;
}

static const struct fuse_operations operations = {
    .init = synth_init,
    .getattr = synth_getattr,
    .readdir = synth_readdir,
};

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s TOPS SUBS FILES MOUNTPOINT [FUSE OPTIONS...]\n", argv[0]);
        return 2;
    }
    tops = strtol(argv[1], NULL, 10);
    subs = strtol(argv[2], NULL, 10);
    files = strtol(argv[3], NULL, 10);
    if (tops < 1 || subs < 1 || files < 1 || tops > 999999 || subs > 999999 || files > 999999) {
        fprintf(stderr, "%s: counts from 1 to 999999\n", argv[0]);
        return 2;
    }
    /* FUSE takes the mount point and its own options. */
    argv[3] = argv[0];
    return fuse_main(argc - 3, argv + 3, &operations, NULL);
}

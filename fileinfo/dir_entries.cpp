/*
 * Opens and reads directories for the walk; each getdents64 and fstatat call runs while a
 * MeteredRequest is held.
 */
#include "fileinfo/dir_entries.h"

#include <fcntl.h>

#include <cerrno>

#include "fileinfo/request_meter.h"

namespace walk {

int openFlags(bool operand) {
    // The operand is opened as opendir opens it: a link in its path is followed.
    return operand ? O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK
                   : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
}

ssize_t readEntries(int fd, char *chunk, std::size_t size, int &error) {
    constexpr int kInterruptedTries = 16;
    const MeteredRequest request;
    // Each EINTR takes another call, up to 16 in all; the 16th failure returns EINTR as the error,
    // like any other error.
    for (int tries = 1;; ++tries) {
        const ssize_t got = getdents64(fd, chunk, size);
        if (got >= 0) return got;
        if (errno != EINTR || tries == kInterruptedTries) {
            error = errno;
            return -1;
        }
    }
}

int readStatus(int dir, const char *name, struct stat &st) {
    countEntry();
    const MeteredRequest request;
    // With AT_SYMLINK_NOFOLLOW a link gives its own status, not its target's.
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW);
}

}  // namespace walk

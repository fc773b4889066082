/*
 * Writes each output through a buffer into a temporary file and puts it in place only on commit. A
 * new or regular target gets a temporary beside it; other targets (standard output, a socket, or a
 * path opened for writing) get an unnamed temporary plus an open destination. commit then renames
 * or copies, as copies() says. commitAll finishes every output, then commits copies before
 * renames. An OutputFile destroyed before commit unlinks its named temporary.
 */
#include "scanreport/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scanreport/report_failure.h"
#include "scanreport/temporary_files.h"

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// The mode a file created with 0666 would get under the current umask.
mode_t createdFileMode() {
    // The umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A stream socket's peer at path, or -1 with errno set.
int connectTo(const std::string &path) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path that fills it is refused.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Opens a device or FIFO for writing; waits for a FIFO's reader, as '>' does.
int openStream(const std::string &path) {
    int fd;
    do {
        // open on a FIFO blocks until a reader appears; a signal in between gives EINTR, and the
        // open is tried again.
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A partial write drops what went and goes round for the rest; a write of zero bytes ends
        // the loop as a failure.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

OutputFile::OutputFile(const std::string &name)
    : name_(name == "-" ? "standard output" : name), target_(findTarget(name)) {
    // Beyond RLIMIT_FSIZE a write fails with EFBIG, reported as any other
    // failure, instead of a signal that would leave the temporary behind.
    signal(SIGXFSZ, SIG_IGN);
    switch (target_.kind) {
        case OutputTarget::Kind::kNew:
        case OutputTarget::Kind::kRegular:
            createBeside();
            break;
        default:
            openDestination();
            createUnnamed();
            break;
    }
    buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (destination_ >= 0 && target_.kind != OutputTarget::Kind::kStandardOutput) {
        close(destination_);
    }
    if (!temporary_.empty()) {
        // Only a temporary not yet renamed is removed; forgetTemporary runs either way.
        if (!committed_) unlink(temporary_.c_str());
        forgetTemporary(temporary_.c_str());
    }
}

void OutputFile::createBeside() {
    std::string pattern = target_.temporaryPattern();
    // mkostemp rewrites the pattern's trailing XXXXXX in place, so pattern holds the real name
    // afterwards.
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) failWithErrno(name_, errno);
    temporary_ = pattern;
    if (!rememberTemporary(temporary_.c_str())) failWithErrno(name_, EMFILE);
    // A replaced file keeps its permissions, as '>' keeps them.
    const mode_t mode =
        target_.kind == OutputTarget::Kind::kRegular ? target_.mode & 0777 : createdFileMode();
    if (fchmod(fd_, mode) != 0) failWithErrno(name_, errno);
}

// A file without a name, under TMPDIR; where the file system cannot make one,
// a named file unlinked at once.
void OutputFile::createUnnamed() {
    const char *tmpdir = std::getenv("TMPDIR");
    folder_ = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    // O_TMPFILE makes a file with no name, so nothing is left behind; some file systems refuse it
    // with the errors checked below.
    fd_ = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string pattern = folder_ + "/treescan-report-XXXXXX";
        fd_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) unlink(pattern.c_str());
    }
    if (fd_ < 0) failWithErrno(name_ + ": cannot make a temporary file in " + folder_, errno);
}

void OutputFile::openDestination() {
    switch (target_.kind) {
        case OutputTarget::Kind::kStandardOutput:
            destination_ = STDOUT_FILENO;
            return;
        case OutputTarget::Kind::kSocket:
            destination_ = connectTo(target_.path);
            break;
        default:
            destination_ = openStream(target_.path);
            break;
    }
    if (destination_ < 0) failWithErrno(name_, errno);
}

void OutputFile::failWrite(int err) const {
    if (copies() && !committed_) {
        failWithErrno(name_ + ": temporary file in " + folder_ + ": write error", err);
    }
    failWithErrno(name_ + ": write error", err);
}

void OutputFile::write(std::string_view bytes) {
    // A write that would overflow the buffer flushes what is there first; a piece larger than the
    // buffer is still appended whole.
    if (buffer_.size() + bytes.size() > kBufferSize) flush();
    buffer_.append(bytes);
}

void OutputFile::flush() {
    if (!writeAll(fd_, buffer_)) failWrite(errno);
    flushed_ += buffer_.size();
    buffer_.clear();
}

void OutputFile::patch(std::uint64_t offset, std::string_view bytes) {
    // Bytes still in the buffer are replaced there: flushed_ 1000 and offset 1010 replace from
    // buffer index 10. Older bytes go into the file by pwrite after a flush, which leaves the file
    // offset in place for later writes.
    if (offset >= flushed_) {
        buffer_.replace(static_cast<std::size_t>(offset - flushed_), bytes.size(), bytes);
        return;
    }
    flush();
    const ssize_t written = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written != static_cast<ssize_t>(bytes.size())) failWrite(written < 0 ? errno : EIO);
}

void OutputFile::finish() {
    if (finished_) return;
    flush();
    // Only a temporary that will be renamed over its target is synced, so its data is durable
    // before the rename; a copied one is read back and its destination synced instead.
    if (!copies() && fsync(fd_) != 0) failWrite(errno);
    finished_ = true;
}

void OutputFile::commit() {
    finish();
    if (copies()) {
        copyToDestination();
    } else {
        renameOverTarget();
    }
}

void OutputFile::copyToDestination() {
    committed_ = true;  // failures from here on are the destination's
    struct stat st;
    if (fstat(destination_, &st) != 0) failWrite(errno);
    // A regular file reached through a link without a name (/dev/stdout) is
    // written in place, from its start, as '>' writes it.
    if (target_.kind == OutputTarget::Kind::kStream && S_ISREG(st.st_mode) &&
        ftruncate(destination_, 0) != 0) {
        failWrite(errno);
    }
    buffer_.resize(kBufferSize);
    for (std::uint64_t offset = 0; offset < flushed_;) {
        const ssize_t got = pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            failWithErrno(name_ + ": temporary file in " + folder_, got < 0 ? errno : EIO);
        if (!writeAll(destination_,
                      std::string_view(buffer_.data(), static_cast<std::size_t>(got)))) {
            failWrite(errno);
        }
        offset += static_cast<std::uint64_t>(got);
    }
    buffer_.clear();
    // fsync is asked only of regular files and block devices; on a pipe or socket it would fail
    // with EINVAL.
    if ((S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) && fsync(destination_) != 0) failWrite(errno);
    if (target_.kind != OutputTarget::Kind::kStandardOutput) {
        const int fd = destination_;
        // destination_ is cleared before close, so the destructor never closes it a second time,
        // even when close fails.
        destination_ = -1;
        if (close(fd) != 0) failWrite(errno);
    }
}

void OutputFile::renameOverTarget() {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) failWrite(errno);
    if (std::rename(temporary_.c_str(), target_.path.c_str()) != 0) failWithErrno(name_, errno);
    committed_ = true;
    // The rename itself reaches stable storage with its directory.
    const int directory = open(target_.directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) failWithErrno(name_, errno);
    // EINVAL means the file system cannot sync a directory, and is taken as success.
    const bool synced = fsync(directory) == 0 || errno == EINVAL;
    const int err = errno;
    close(directory);
    if (!synced) failWrite(err);
}

void commitAll(std::initializer_list<OutputFile *> outputs) {
    for (OutputFile *output : outputs) {
        if (output != nullptr) output->finish();
    }
    // Copies are committed before renames: when a copy to a pipe or socket fails, the failure is
    // thrown before any target file has been replaced.
    for (const bool copied : {true, false}) {
        for (OutputFile *output : outputs) {
            if (output != nullptr && output->copies() == copied) output->commit();
        }
    }
}

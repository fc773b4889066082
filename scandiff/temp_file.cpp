/*
 * Makes an unnamed scratch file in the folder TMPDIR names, else /tmp, collects appended bytes in
 * a 256 KiB buffer and reads any range back. append and size count buffered bytes as if they were
 * already in the file. readAt writes the buffer out first when the range reaches past the bytes on
 * disk, so bytes still in the buffer read back too. Any failed create, write or read throws
 * Failure naming the folder.
 */
#include "scandiff/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "scandiff/failure.h"

namespace {

constexpr std::size_t kWriteBuffer = 256 * 1024;

// A file without a name in folder; where the file system cannot make one, a
// named file that is unlinked at once.
int createUnnamed(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    // Only the errors that mean O_TMPFILE is not supported lead to the named fallback; any other
    // error, such as a folder that cannot be written, returns -1 for the constructor to report.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = folder + "/treescan-diff-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

}  // namespace

std::string TempFile::folder() {
    const char *tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

TempFile::TempFile() : folder_(folder()) {
    fd_ = FileDescriptor(createUnnamed(folder_));
    if (fd_.get() < 0) failWithErrno("cannot make a temporary file in " + folder_, errno);
    pending_.reserve(kWriteBuffer);
}

std::uint64_t TempFile::append(std::string_view data) {
    // The offset is taken first; a flush only moves bytes from pending_ to written_, so size()
    // stays the same.
    const std::uint64_t offset = size();
    // Writing the buffer out first keeps the file in append order: pending bytes, then data.
    if (pending_.size() + data.size() > kWriteBuffer) flush();
    // Data of a buffer's size or more bypasses the buffer; the flush above has already emptied it
    // whenever it held anything.
    if (data.size() >= kWriteBuffer) {
        if (!writeAll(fd_.get(), data.data(), data.size())) {
            failWithErrno("temporary file in " + folder_ + ": write error", errno);
        }
        written_ += data.size();
    } else {
        pending_.insert(pending_.end(), data.begin(), data.end());
    }
    return offset;
}

void TempFile::flush() {
    if (pending_.empty()) return;
    if (!writeAll(fd_.get(), pending_.data(), pending_.size())) {
        failWithErrno("temporary file in " + folder_ + ": write error", errno);
    }
    written_ += pending_.size();
    pending_.clear();
}

void TempFile::readAt(std::uint64_t offset, char *into, std::size_t n) {
    // The buffer is written out only when the range reaches bytes that are not yet on disk.
    if (offset + n > written_) flush();
    const long long got = readAllAt(fd_.get(), into, n, offset);
    if (got < 0) failWithErrno("temporary file in " + folder_ + ": read error", errno);
    if (static_cast<std::size_t>(got) != n) {
        throw Failure("temporary file in " + folder_ + ": read error: it ends too soon");
    }
}

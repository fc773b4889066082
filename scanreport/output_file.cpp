#include "scanreport/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "scanreport/report_failure.h"

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// The mode a file created with 0666 would get under the current umask.
mode_t createdFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
    std::vector<char> name(target_.begin(), target_.end());
    const std::string suffix = ".XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) failWithErrno(target_, errno);
    temporary_ = name.data();
    if (fchmod(fd_, createdFileMode()) != 0) failWithErrno(target_, errno);
    buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
    if (fd_ < 0) return;
    close(fd_);
    unlink(temporary_.c_str());
}

void OutputFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize) flush();
    buffer_.append(bytes);
}

void OutputFile::flush() {
    if (!writeAll(fd_, buffer_)) failWithErrno(target_ + ": write error", errno);
    flushed_ += buffer_.size();
    buffer_.clear();
}

void OutputFile::patch(std::uint64_t offset, std::string_view bytes) {
    if (offset >= flushed_) {
        buffer_.replace(static_cast<std::size_t>(offset - flushed_), bytes.size(), bytes);
        return;
    }
    flush();
    const ssize_t written = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written != static_cast<ssize_t>(bytes.size())) {
        failWithErrno(target_ + ": write error", written < 0 ? errno : EIO);
    }
}

void OutputFile::commit() {
    flush();
    if (close(fd_) != 0) {
        fd_ = -1;
        unlink(temporary_.c_str());
        failWithErrno(target_ + ": write error", errno);
    }
    fd_ = -1;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        unlink(temporary_.c_str());
        failWithErrno(target_, err);
    }
}

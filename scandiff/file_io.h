// Whole reads and writes on descriptors: short transfers are continued and
// EINTR retried, so callers see only success, the end of a file, or errno.
#ifndef SCANDIFF_FILE_IO_H
#define SCANDIFF_FILE_IO_H

#include <cstddef>
#include <cstdint>

// Writes all n bytes; false with errno set on failure.
bool writeAll(int fd, const char *data, std::size_t n);

// Reads up to n bytes at offset; the count read (short only at the end of the
// file), or -1 with errno set.
long long readAllAt(int fd, char *into, std::size_t n, std::uint64_t offset);

// Closes fd when it goes out of scope.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

#endif

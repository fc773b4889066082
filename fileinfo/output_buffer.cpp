#include "fileinfo/output_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileinfo/output_sink.h"

namespace {

// Writes go out in pieces of 128 KiB at least; the rest is room for one line.
constexpr std::size_t kFlushAt = 1 << 17;
constexpr std::size_t kCapacity = kFlushAt + kOutputReserveMax;
char buffer[kCapacity];
std::size_t used = 0;

// The stream's descriptor; a file of our own is named in messages, synced and closed.
int out_fd = STDOUT_FILENO;
std::string out_name;
bool out_syncs = false;  // a regular file or a block device: fsync can keep it

// Writes all of [data, data + len) to fd, retrying short writes and EINTR.
bool writeAll(int fd, const char *data, std::size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

const char *program_name = "treescan";

[[noreturn]] void endAtOnce(int status) {
    std::_Exit(status);
}

void (*fatal_end)(int) = endAtOnce;

// "PROGRAM: [FILE: ]write error: MESSAGE" in one write, then the end.
[[noreturn]] void writeFailed(int err) {
    std::string line = program_name;
    if (!out_name.empty()) line.append(": ").append(out_name);
    line.append(": write error: ").append(std::strerror(err)).push_back('\n');
    writeAll(STDERR_FILENO, line.data(), line.size());
    fatal_end(1);
    std::_Exit(1);
}

}  // namespace

void outFlush() {
    if (used == 0) return;
    if (!writeAll(out_fd, buffer, used)) writeFailed(errno);
    used = 0;
}

// Below kFlushAt there is room for kOutputReserveMax more.
char *outReserve(std::size_t) {
    if (used >= kFlushAt) outFlush();
    return buffer + used;
}

void outCommit(std::size_t n) {
    used += n;
}

void outWrite(std::string_view text) {
    while (!text.empty()) {
        if (used >= kFlushAt) outFlush();
        const std::size_t chunk = std::min(text.size(), kFlushAt - used);
        std::memcpy(buffer + used, text.data(), chunk);
        used += chunk;
        text.remove_prefix(chunk);
    }
}

void reportError(std::string_view path, std::string_view message) {
    outFlush();
    // One write, so that the message arrives whole even when stderr is shared.
    char line[8192];
    std::size_t len = 0;
    auto append = [&](std::string_view s) {
        const std::size_t n = std::min(s.size(), sizeof line - len);
        std::memcpy(line + len, s.data(), n);
        len += n;
    };
    append(path);
    append(": ");
    append(message);
    if (len == sizeof line) --len;
    line[len++] = '\n';
    writeAll(STDERR_FILENO, line, len);
}

void reportLine(std::string_view line) {
    outFlush();
    reportLineUnflushed(line);
}

void reportLineUnflushed(std::string_view line) {
    writeAll(STDERR_FILENO, line.data(), line.size());
}

void setProgramName(const char *name) {
    program_name = name;
}

const char *programName() {
    return program_name;
}

void reportError(std::string_view path, int err) {
    reportError(path, std::strerror(err));
}

bool outOpenFile(const char *path) {
    int fd;
    // Opening a FIFO waits for its reader, and a signal may interrupt that.
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reportError(std::string(program_name) + ": " + path, errno);
        return false;
    }
    outUseFile(fd, path);
    return true;
}

void outUseFile(int fd, std::string_view name) {
    struct stat st;
    out_fd = fd;
    out_name = name;
    out_syncs = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

void outClose() {
    outFlush();
    if (out_fd == STDOUT_FILENO || out_fd < 0) return;
    // A file system may report a lost write only here (NFS, a full thin
    // volume): the status says success only once the data is kept.
    if (out_syncs && fsync(out_fd) != 0) writeFailed(errno);
    const int fd = out_fd;
    out_fd = -1;  // nothing more goes anywhere
    if (close(fd) != 0) writeFailed(errno);
}

void setFatalEnd(void (*end)(int status)) {
    fatal_end = end;
}

void finish(int status) {
    outClose();
    std::exit(status);
}

namespace {

// Standard output and standard error, through the one buffer above.
class StandardOutput final : public OutputSink {
  public:
    char *reserve(std::size_t n) override { return outReserve(n); }
    void commit(std::size_t n) override { outCommit(n); }
    void write(std::string_view text) override { outWrite(text); }
    void message(std::string_view path, std::string_view text) override { reportError(path, text); }
    // A walk of one process hands nothing off.
    void handedOff(std::uint64_t, WalkCounts &) override { std::abort(); }
};

}  // namespace

OutputSink &standardOutput() {
    static StandardOutput sink;
    return sink;
}

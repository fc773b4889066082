#include "fileinfo/output_buffer.h"

#include "fileinfo/output_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kCapacity = 1 << 17;
char buffer[kCapacity];
std::size_t used = 0;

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

[[noreturn]] void writeFailed(int err) {
    const char *prefix = ": write error: ";
    const char *message = std::strerror(err);
    writeAll(STDERR_FILENO, program_name, std::strlen(program_name));
    writeAll(STDERR_FILENO, prefix, std::strlen(prefix));
    writeAll(STDERR_FILENO, message, std::strlen(message));
    writeAll(STDERR_FILENO, "\n", 1);
    std::_Exit(1);
}

}  // namespace

void outFlush() {
    if (used == 0) return;
    if (!writeAll(STDOUT_FILENO, buffer, used)) writeFailed(errno);
    used = 0;
}

char *outReserve(std::size_t n) {
    if (kCapacity - used < n) outFlush();
    return buffer + used;
}

void outCommit(std::size_t n) {
    used += n;
}

void outWrite(std::string_view text) {
    while (!text.empty()) {
        if (used == kCapacity) outFlush();
        const std::size_t chunk = std::min(text.size(), kCapacity - used);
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

void reportError(std::string_view path, int err) {
    reportError(path, std::strerror(err));
}

void finish(int status) {
    outFlush();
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

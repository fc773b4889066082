#include "scanreader/line_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scanreader {
namespace {

// Room for the longest line plus its line feed, and enough beyond it that
// reads stay large while a partial line waits at the front.
constexpr std::size_t kCapacity = 2 * LineSource::kMaxLimit;
// Below this much free room at the back, the partial line moves to the front.
constexpr std::size_t kMinRead = 16 * 1024;

}  // namespace

LineSource::LineSource(int fd, std::FILE *file)
    : fd_(fd), file_(file), buffer_(static_cast<char *>(std::malloc(kCapacity))) {}

LineStatus LineSource::next(std::size_t limit, std::string_view &line) {
    for (;;) {
        const char *start = buffer_.get() + begin_;
        const std::size_t held = end_ - begin_;
        const void *feed = std::memchr(start + scanned_, '\n', held - scanned_);
        if (feed != nullptr) {
            const auto length = static_cast<std::size_t>(static_cast<const char *>(feed) - start);
            line = std::string_view(start, length);
            if (length > limit) return LineStatus::kTooLong;
            begin_ += length + 1;
            scanned_ = 0;
            return LineStatus::kLine;
        }
        scanned_ = held;
        line = std::string_view(start, held);
        if (held > limit) return LineStatus::kTooLong;
        if (at_eof_) return held == 0 ? LineStatus::kEnd : LineStatus::kNoLineEnd;
        if (!fill()) return LineStatus::kReadError;
    }
}

LineStatus LineSource::peekEnd() {
    while (begin_ == end_ && !at_eof_) {
        if (!fill()) return LineStatus::kReadError;
    }
    return begin_ == end_ ? LineStatus::kEnd : LineStatus::kLine;
}

// Reads more bytes behind those held, moving them to the front first when the
// back has little room. False on a read error.
bool LineSource::fill() {
    if (begin_ == end_) {
        begin_ = end_ = 0;
    } else if (kCapacity - end_ < kMinRead) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const long got = readSome(buffer_.get() + end_, kCapacity - end_);
    if (got < 0) return false;
    if (got == 0) at_eof_ = true;
    end_ += static_cast<std::size_t>(got);
    return true;
}

// Up to room bytes: how many were read, 0 at the end, -1 with read_error_ set.
long LineSource::readSome(char *into, std::size_t room) {
    for (;;) {
        if (file_ != nullptr) {
            const std::size_t got = std::fread(into, 1, room, file_);
            if (got > 0 || !std::ferror(file_)) return static_cast<long>(got);
            if (errno != EINTR) break;
            std::clearerr(file_);
        } else {
            const ssize_t got = ::read(fd_, into, room);
            if (got >= 0) return static_cast<long>(got);
            if (errno != EINTR) break;
        }
    }
    read_error_ = errno != 0 ? errno : EIO;
    return -1;
}

}  // namespace scanreader

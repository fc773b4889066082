/*
 * Hands out each line's position as a running count of lengths plus line feeds, and reads a line
 * back from the input at first_line_ plus that position or from a temporary copy; useCopy must
 * come before the first add, or the copy's offsets would not match the positions.
 */
#include "scandiff/line_store.h"

#include <cerrno>

#include "scandiff/failure.h"

void LineStore::useInput(int fd, std::uint64_t first_line) {
    fd_ = fd;
    first_line_ = first_line;
}

void LineStore::useCopy() {
    copy_ = std::make_unique<TempFile>();
}

std::uint64_t LineStore::add(std::string_view text) {
    const std::uint64_t position = next_;
    if (copy_ != nullptr) {
        copy_->append(text);
        copy_->append("\n");
    }
    // The +1 counts the line feed that both the input and the copy hold, so positions fit either.
    next_ += text.size() + 1;
    return position;
}

std::string LineStore::fetch(std::uint64_t position, std::uint32_t length) {
    // The line feed is read too: a line that no longer ends there has moved.
    std::string line(std::size_t{length} + 1, '\0');
    if (copy_ != nullptr) {
        copy_->readAt(position, line.data(), line.size());
    } else {
        const long long got = readAllAt(fd_, line.data(), line.size(), first_line_ + position);
        if (got < 0) failWithErrno("read error", errno);
        // A short read means the file shrank, which counts as a moved line.
        if (static_cast<std::size_t>(got) != line.size()) return {};
    }
    if (line.back() != '\n') return {};
    line.pop_back();
    return line;
}

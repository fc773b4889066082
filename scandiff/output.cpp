/*
 * Buffers standard output up to 128 KiB, flushing when a piece would overflow the buffer; a piece
 * of that size or more is written straight through after the flush.
 */
#include "scandiff/output.h"

#include <unistd.h>

#include <cerrno>

#include "scandiff/failure.h"
#include "scandiff/file_io.h"

namespace {

constexpr std::size_t kCapacity = 128 * 1024;

}  // namespace

Output::Output() {
    buffer_.reserve(kCapacity);
}

void Output::write(std::string_view text) {
    if (buffer_.size() + text.size() > kCapacity) flush();
    // The flush above has already sent earlier text, so the output keeps its order.
    if (text.size() >= kCapacity) {
        if (!writeAll(STDOUT_FILENO, text.data(), text.size())) failWithErrno("write error", errno);
        return;
    }
    buffer_.insert(buffer_.end(), text.begin(), text.end());
}

void Output::flush() {
    if (buffer_.empty()) return;
    if (!writeAll(STDOUT_FILENO, buffer_.data(), buffer_.size())) {
        failWithErrno("write error", errno);
    }
    buffer_.clear();
}

/*
 * Draws a one-line progress counter on standard error, rewritten in place by a leading carriage
 * return and updated at most once per 250 ms. The constructor decides once whether to draw at all
 * and, for a non-empty regular file, keeps its size. show() then turns the descriptor's current
 * offset into a percentage of that size.
 */
#include "scanreport/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "scanreport/output_file.h"

namespace {

constexpr std::chrono::milliseconds kInterval(250);

}  // namespace

Progress::Progress(int input)
    : input_(input),
      enabled_(isatty(STDERR_FILENO) == 1),
      last_(std::chrono::steady_clock::now() - kInterval) {
    struct stat st;
    if (enabled_ && fstat(input, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        input_size_ = static_cast<std::uint64_t>(st.st_size);
    }
}

Progress::~Progress() {
    // Clears the line, so that what comes next starts on a clean one.
    if (shown_) writeAll(STDERR_FILENO, "\r\033[K");
}

void Progress::show(std::uint64_t records) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return;
    last_ = now;
    char line[96];
    const off_t offset = lseek(input_, 0, SEEK_CUR);
    if (input_size_ > 0 && offset >= 0) {
        const double share = 100.0 * static_cast<double>(offset) / static_cast<double>(input_size_);
        std::snprintf(line, sizeof line, "\rtreescan-report: %3.0f%% read, %llu records", share,
                      static_cast<unsigned long long>(records));
    } else {
        std::snprintf(line, sizeof line, "\rtreescan-report: %llu records read",
                      static_cast<unsigned long long>(records));
    }
    shown_ = writeAll(STDERR_FILENO, line);
}

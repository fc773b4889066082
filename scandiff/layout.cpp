/*
 * Picks pieces out of a line the reader has checked, the path by its stored length and an error
 * line's fields by counting bars, and moves a line between layouts by inserting or removing the
 * pathid column just before the path.
 */
#include "scandiff/layout.h"

#include "md5/md5.h"

namespace {

// An error line's message follows the tenth '|' ("0|||||||||E|MSG|").
constexpr int kBarsBeforeError = 10;

}  // namespace

std::string_view pathOf(std::string_view line, const Entry &entry) {
    return line.substr(line.size() - entry.path_length);
}

std::string_view errorTextOf(std::string_view line) {
    std::size_t start = 0;
    // Each find resumes just past the previous bar, so start ends on the first byte after the
    // tenth.
    for (int bars = 0; bars < kBarsBeforeError; ++bars) start = line.find('|', start) + 1;
    return line.substr(start, line.find('|', start) - start);
}

std::string_view errorPathOf(std::string_view line, int columns) {
    const std::string_view error = errorTextOf(line);
    // The message, its '|', and in 13 columns the empty pathid and its '|'.
    const std::size_t start = static_cast<std::size_t>(error.data() - line.data()) + error.size() +
                              (columns == 13 ? 2 : 1);
    return line.substr(start);
}

std::string inLayout(std::string_view line, const Entry &entry, int from_columns, int to_columns) {
    if (from_columns == to_columns) return std::string(line);
    const std::size_t path_start = line.size() - entry.path_length;
    std::string moved;
    moved.reserve(line.size() + MD5_HEX_LENGTH + 1);
    if (to_columns == 13) {
        moved.append(line.substr(0, path_start));
        if (!entry.isError()) {
            char hex[MD5_HEX_LENGTH + 1];
            MD5DigestToString(entry.digest, hex, MD5_HEX_LENGTH);
            moved.append(hex, MD5_HEX_LENGTH);
        }
        moved += '|';
    } else {
        const std::size_t pathid = entry.isError() ? 0 : MD5_HEX_LENGTH;
        // For a line "x|" + 32 hex digits + "|/a" with path_length 2, path_start is 35 and the
        // kept prefix is 35 - 32 - 1 = 2 bytes, "x|", giving "x|/a"; an error line drops only the
        // bar.
        moved.append(line.substr(0, path_start - pathid - 1));
    }
    moved.append(line.substr(path_start));
    return moved;
}

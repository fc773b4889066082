/*
 * Parses the lines of a scan listing: the column header, the maximum line length, the
 * '|'-separated body lines, the trailer and the totals line. readBodyLine splits a body line with
 * ColumnCursor and checks its filetype. It then reads the rest either as an error line, whose stat
 * columns are empty, or as a record line, whose errno and error are empty; a 13-column listing
 * adds a pathid column. The results go into LineFields as values, plus offsets into the line for
 * the error text, the pathid and the path, which is all that follows the last '|' read. A line
 * that fails gets kind kOther and names the first bad column, or no column when the line ended
 * early.
 */
#include "scanreader/line_fields.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

namespace scanreader {
namespace {

// Matched as a whole before any column is read, so the trailer never meets the filetype check.
constexpr std::string_view kTrailer = "@files|dir|other|bytes";
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// The bytes of text from position on (substr would pull in the C++ runtime's
// exceptions).
std::string_view tail(std::string_view text, std::size_t position) {
    return std::string_view(text.data() + position, text.size() - position);
}

// A decimal: ASCII digits, no sign, no leading zero but in 0 itself, at most max.
bool readDecimal(std::string_view text, std::uint64_t max, std::uint64_t &value) {
    // "0" passes, but "007" and "" fail; from_chars on an unsigned type takes no sign, so "-1" and
    // "+1" fail too.
    if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // from_chars reports values past 2^64-1 as out of range, and the ptr == end test rejects
    // trailing bytes such as "12a".
    return result.ec == std::errc() && result.ptr == end && value <= max;
}

template <typename T>
bool readDecimalAs(std::string_view text, T &value) {
    std::uint64_t wide = 0;
    // T's maximum is checked first, so the narrowing cast cannot wrap: a uint32_t column rejects
    // "4294967296".
    if (!readDecimal(text, std::numeric_limits<T>::max(), wide)) return false;
    value = static_cast<T>(wide);
    return true;
}

// An errno: a decimal, optionally after '-', within a 32-bit int.
bool readErrorNumber(std::string_view text, std::int32_t &value) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    std::uint64_t magnitude = 0;
    // The negative bound is one larger, so "-2147483648" reads while "2147483648" does not; "-0"
    // reads as 0.
    const std::uint64_t max = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (!readDecimal(text, max, magnitude)) return false;
    // Negated as a signed 64-bit value, because negating 2^31 in unsigned arithmetic would wrap.
    const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
    return true;
}

// Exactly four octal digits.
bool readRights(std::string_view text, std::uint32_t &value) {
    // Leading zeros are required: "0755" reads as 493, while "755" and "00755" fail.
    if (text.size() != 4) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return false;
        value = value * 8 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

// The value of each lowercase hex digit; 0xff for every other byte.
constexpr std::array<unsigned char, 256> kHexValues = [] {
    std::array<unsigned char, 256> values{};
    // Uppercase hex and every other byte keep 0xff, so "A" is not a digit.
    for (auto &value : values) value = 0xff;
    for (int c = '0'; c <= '9'; ++c)
        values[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 'a' + 10);
    return values;
}();

// 32 lowercase hex digits, into 16 bytes. Branch-free: the digits of a pathid
// are random, so a test per digit would be mispredicted every few bytes.
bool readPathid(std::string_view text, unsigned char digest[16]) {
    if (text.size() != 32) return false;
    unsigned int invalid = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const unsigned int high = kHexValues[static_cast<unsigned char>(text[2 * i])];
        const unsigned int low = kHexValues[static_cast<unsigned char>(text[2 * i + 1])];
        // Every digit is worth at most 15 and a non-digit is worth 0xff, so one comparison at the
        // end tells whether any of the 32 bytes was not a digit.
        invalid |= high | low;
        // digest is written even when the pathid turns out invalid; only the return value tells.
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return invalid < 16;
}

// Walks a line's columns left to right, each up to the next '|'.
class ColumnCursor {
  public:
    explicit ColumnCursor(std::string_view line) : line_(line) {}

    // The next '|'-terminated column; false when no '|' is left.
    bool next(std::string_view &column) {
        const char *rest = line_.data() + position_;
        const void *bar = std::memchr(rest, '|', line_.size() - position_);
        if (bar == nullptr) return false;
        const auto length = static_cast<std::size_t>(static_cast<const char *>(bar) - rest);
        column = std::string_view(rest, length);
        // Skips the bar, so position_ is where the next column starts; after the last bar read, it
        // is where the path starts.
        position_ += length + 1;
        return true;
    }

    std::size_t position() const { return position_; }

  private:
    std::string_view line_;
    std::size_t position_ = 0;
};

constexpr const char *kColumnNames[] = {"filetype",  "rights", "owner", "group",
                                        "linkcount", "atime",  "mtime", "ctime",
                                        "size",      "errno",  "error", "pathid"};
// Indexes into kColumnNames, with the filetype counted as 0.
enum Column { kRights = 1, kSize = 8, kErrno = 9, kError = 10, kPathid = 11 };

// Marks fields unreadable at column (at the line's end when column is
// negative); returns false.
bool unreadable(LineFields &fields, int column) {
    fields.kind = LineKind::kOther;
    // A null bad_column means the line had too few bars, not a bad value.
    fields.bad_column = column < 0 ? nullptr : kColumnNames[column];
    return false;
}

// Columns 2 to 12 of an error line, after its filetype 0.
bool readErrorColumns(ColumnCursor &cursor, int columns, LineFields &fields) {
    std::string_view column;
    for (int index = kRights; index <= kSize; ++index) {
        if (!cursor.next(column)) return unreadable(fields, -1);
        // Every column from rights to size is empty on an error line, as in "0||||||||2|No such
        // file|path" under a 12-column header.
        if (!column.empty()) return unreadable(fields, index);
    }
    if (!cursor.next(column)) return unreadable(fields, -1);
    if (!readErrorNumber(column, fields.error_number)) return unreadable(fields, kErrno);
    // The error text starts right after the errno's bar. It ends at the next bar, so it never
    // holds a '|'.
    fields.error_offset = cursor.position();
    if (!cursor.next(column)) return unreadable(fields, -1);
    if (column.empty()) return unreadable(fields, kError);
    fields.error_length = column.size();
    // A 13-column line has an empty pathid here; a 12-column line goes straight on to the path.
    if (columns == 13) {
        if (!cursor.next(column)) return unreadable(fields, -1);
        if (!column.empty()) return unreadable(fields, kPathid);
    }
    fields.kind = LineKind::kError;
    return true;
}

// Columns 2 to 12 of a record line, after its filetype.
bool readRecordColumns(ColumnCursor &cursor, int columns, LineFields &fields) {
    std::string_view column;
    // Pointers in column order, so each loop reads the next column and keeps index on the column's
    // name for a failure.
    std::uint32_t *const small[] = {&fields.owner, &fields.group, &fields.linkcount};
    std::uint64_t *const large[] = {&fields.atime, &fields.mtime, &fields.ctime, &fields.size};
    if (!cursor.next(column)) return unreadable(fields, -1);
    if (!readRights(column, fields.rights)) return unreadable(fields, kRights);
    int index = kRights + 1;
    for (std::uint32_t *value : small) {
        if (!cursor.next(column)) return unreadable(fields, -1);
        if (!readDecimalAs(column, *value)) return unreadable(fields, index);
        ++index;
    }
    for (std::uint64_t *value : large) {
        if (!cursor.next(column)) return unreadable(fields, -1);
        // The times and the size take any 64-bit value.
        if (!readDecimal(column, kMaxU64, *value)) return unreadable(fields, index);
        ++index;
    }
    // A record line carries no errno or error, so both must be empty.
    for (index = kErrno; index <= kError; ++index) {
        if (!cursor.next(column)) return unreadable(fields, -1);
        if (!column.empty()) return unreadable(fields, index);
    }
    if (columns == 13) {
        // Taken before the column is read, so it points at the first of the 32 hex digits.
        fields.pathid_offset = cursor.position();
        if (!cursor.next(column)) return unreadable(fields, -1);
        if (!readPathid(column, fields.pathid)) return unreadable(fields, kPathid);
    }
    fields.kind = LineKind::kRecord;
    return true;
}

}  // namespace

void readBodyLine(std::string_view line, int columns, LineFields &fields) {
    // Cleared first, so nothing from the previous line survives a failure partway through.
    fields = LineFields();
    if (line == kTrailer) {
        fields.kind = LineKind::kTrailer;
        return;
    }
    ColumnCursor cursor(line);
    std::string_view column;
    std::uint64_t filetype = 0;
    if (!cursor.next(column)) {
        unreadable(fields, -1);
        return;
    }
    // Example: 16384 passes, 100 fails as it is not a multiple of 4096, and 65536 fails as it is
    // above 61440. Filetype 0 selects an error line.
    if (!readDecimal(column, 61440, filetype) || filetype % 4096 != 0) {
        unreadable(fields, 0);
        return;
    }
    fields.filetype = static_cast<std::uint32_t>(filetype);
    const bool read = filetype == 0 ? readErrorColumns(cursor, columns, fields)
                                    : readRecordColumns(cursor, columns, fields);
    // Only a line read in full gets a path offset; the path is the rest of the line and may itself
    // contain '|'.
    if (read) fields.path_offset = cursor.position();
}

bool readTotalsLine(std::string_view line, ScanTotals &totals) {
    std::uint64_t *const values[] = {&totals.files, &totals.dirs, &totals.other};
    ColumnCursor cursor(line);
    std::string_view column;
    for (std::uint64_t *value : values) {
        if (!cursor.next(column) || !readDecimal(column, kMaxU64, *value)) return false;
    }
    // bytes is the last column and has no bar after it: "3|1|0|4096" gives files 3, dirs 1, other
    // 0 and bytes 4096.
    return readDecimal(tail(line, cursor.position()), kMaxU64, totals.bytes);
}

std::size_t readMaximumLineLength(std::string_view line) {
    constexpr std::string_view kPrefix = "@MaximumLineLength ";
    std::uint64_t value = 0;
    if (line.size() < kPrefix.size() ||
        std::memcmp(line.data(), kPrefix.data(), kPrefix.size()) != 0) {
        return 0;
    }
    // Values below 256 or above 65536 give 0, the same as a line without the prefix.
    if (!readDecimal(tail(line, kPrefix.size()), 65536, value) || value < 256) return 0;
    return static_cast<std::size_t>(value);
}

int readColumnHeader(std::string_view line) {
    // The counts include the path column; pathid is the 13th. Any other header gives 0.
    if (line == "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path") {
        return 12;
    }
    if (line ==
        "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|path") {
        return 13;
    }
    return 0;
}

std::size_t listedDirectoryLength(std::string_view path, std::string_view previous) {
    const std::size_t size = path.size();
    // Only paths ending in "/." name a listed directory; "x.", "." and "a/b" give 0.
    if (size < 2 || path[size - 2] != '/' || path[size - 1] != '.') return 0;
    // "/." names the root; "d//." the operand d//, whose directory path is "d/".
    const std::size_t length = size == 2 ? 1 : size - 2;
    // previous must begin with the directory path; for "a/b/." that is "a/b", length 3.
    if (previous.size() < length || std::memcmp(previous.data(), path.data(), length) != 0) {
        return 0;
    }
    // The match must end at a path boundary: previous "a/b" or "a/b/c" gives 3, but "a/bc" gives
    // 0, since its next byte is 'c'. A directory path ending in '/', such as "/" or "d/", needs no
    // further check.
    const bool below = previous.size() == length || path[length - 1] == '/' ||
                       previous[length] == '/';
    return below ? length : 0;
}

}  // namespace scanreader

// The columns of each kind of line in a scan result stream, read and checked.
#ifndef SCANREADER_LINE_FIELDS_H
#define SCANREADER_LINE_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scanreader/scan_reader.h"

namespace scanreader {

enum class LineKind { kRecord, kError, kTrailer, kOther };

// A body line's columns. Offsets count from the line's first byte, so they
// hold wherever the line's bytes are copied.
struct LineFields {
    LineKind kind = LineKind::kOther;
    const char *bad_column = nullptr;  // kOther: the first column that fails, null for too few
    std::uint32_t filetype = 0;
    std::uint32_t rights = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t linkcount = 0;
    std::uint64_t atime = 0;
    std::uint64_t mtime = 0;
    std::uint64_t ctime = 0;
    std::uint64_t size = 0;
    std::int32_t error_number = 0;
    std::size_t error_offset = 0;
    std::size_t error_length = 0;
    std::size_t pathid_offset = 0;  // record lines in 13 columns; 0 otherwise
    unsigned char pathid[16] = {};  // the pathid's digest bytes
    std::size_t path_offset = 0;
};

// Reads a line of the body in the given layout (12 or 13 columns) into fields.
void readBodyLine(std::string_view line, int columns, LineFields &fields);

// When an error line with this path is a listing failure, the length of the
// directory it names, else 0. The path must end in "/.", and the line before
// it (previous, empty for none) must be the directory's record or lie below
// it: the walk writes the failure where the directory's contents end.
std::size_t listedDirectoryLength(std::string_view path, std::string_view previous);

// Reads the trailer's totals line: four decimals joined by '|'.
bool readTotalsLine(std::string_view line, ScanTotals &totals);

// The number of @MaximumLineLength N, or 0 when the line is not that header line.
std::size_t readMaximumLineLength(std::string_view line);

// 12 or 13 for the two column header lines, 0 for anything else.
int readColumnHeader(std::string_view line);

}  // namespace scanreader

#endif

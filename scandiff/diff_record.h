// A line of the result, kept in a sorter until every difference is known: the
// result is ordered by path bytes (unsigned, a prefix first), and the lines of
// a path that a scan holds more than once by their occurrence.
#ifndef SCANDIFF_DIFF_RECORD_H
#define SCANDIFF_DIFF_RECORD_H

#include <cstdint>
#include <string>
#include <string_view>

#include "scandiff/record_sorter.h"

// The record of the result line marker + line (a scan line ending in a path of
// path_length bytes) for the occurrence-th line of that path.
std::string diffRecord(std::string_view marker, std::string_view line, std::uint32_t path_length,
                       std::uint64_t occurrence);

// The result line of a record, with its line feed.
std::string_view diffLineOf(std::string_view record);

RecordOrder diffOrder();

#endif

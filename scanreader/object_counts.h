// How the totals of a scan count one object, by its type.
#ifndef SCANREADER_OBJECT_COUNTS_H
#define SCANREADER_OBJECT_COUNTS_H

#include <cstdint>

#include "scanreader/scan_reader.h"

namespace scanreader {

// Counts one record line by the scanner's own rule: a regular file adds 1 to
// files and its size to bytes (mod 2^64), a directory 1 to dirs, any other type
// 1 to other (its record line is only there under -a, when the scanner counts it).
void countObject(ScanTotals &totals, std::uint32_t filetype, std::uint64_t size);

}  // namespace scanreader

#endif

// Reads a whole scan result stream through the reader into a ScanTree.
#ifndef SCANREPORT_READ_SCAN_H
#define SCANREPORT_READ_SCAN_H

#include <cstdint>
#include <optional>
#include <string>

#include "scanreport/scan_tree.h"

// name: the operand as given, "-" for standard input. Throws ReportFailure
// with the name and the reader's message when the stream cannot be opened,
// read or is damaged; returns once the trailer's totals were checked.
void readScan(const std::string &name, ScanTree &tree);

// The newest time in the scan when name is a regular file (read through once,
// before the report's own pass); nothing for standard input, a pipe, or a
// scan that the report's pass will refuse anyway.
std::optional<std::int64_t> newestTimeOfFile(const std::string &name);

#endif

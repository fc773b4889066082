// Pairs the lines of two scans path by path and files a result line for
// every difference.
#ifndef SCANDIFF_COMPARE_H
#define SCANDIFF_COMPARE_H

#include <cstdint>

#include "scandiff/record_sorter.h"
#include "scandiff/scan_input.h"

struct DiffCounts {
    std::uint64_t added = 0, removed = 0, changed = 0, unlisted = 0;
    bool any() const { return added != 0 || removed != 0 || changed != 0 || unlisted != 0; }
};

// Walks the entries of both scans (read) in digest order. The k-th line of a
// path in old_scan is paired with its k-th line in new_scan; unpaired lines
// are removed or added, except below a directory that the other scan could
// not list whole: that scan cannot say whether they are there. Each such
// directory is reported once, as unlisted. Every line reported goes to result
// in new_scan's layout. Throws Failure when a scan cannot be read again.
DiffCounts compareScans(ScanInput &old_scan, ScanInput &new_scan, bool with_atime,
                        RecordSorter &result);

#endif

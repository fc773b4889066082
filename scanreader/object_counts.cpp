/*
 * Adds one record line to the running totals; pathrules::tallyOf decides from the mode bits which
 * of the three counts it goes to.
 */
#include "scanreader/object_counts.h"

#include <sys/stat.h>

#include "pathrules/path_rules.h"

namespace scanreader {

void countObject(ScanTotals &totals, std::uint32_t filetype, std::uint64_t size) {
    switch (pathrules::tallyOf(static_cast<mode_t>(filetype))) {
        case pathrules::Tally::kFile:
            ++totals.files;
            // Only files add their size, so a directory's or other object's size never reaches
            // bytes.
            totals.bytes += size;
            break;
        case pathrules::Tally::kDirectory:
            ++totals.dirs;
            break;
        case pathrules::Tally::kOther:
            ++totals.other;
            break;
    }
}

}  // namespace scanreader

#include "scanreader/object_counts.h"

#include <sys/stat.h>

namespace scanreader {

void countObject(ScanTotals &totals, std::uint32_t filetype, std::uint64_t size) {
    if (filetype == S_IFREG) {
        ++totals.files;
        totals.bytes += size;
    } else if (filetype == S_IFDIR) {
        ++totals.dirs;
    } else {
        ++totals.other;
    }
}

}  // namespace scanreader

/*
 * Orders entry records by path digest, a big-endian eight-byte digest prefix settling most
 * comparisons, and the lines of one digest by their position in the scan.
 */
#include "scandiff/entry.h"

#include <cstddef>

namespace {

std::uint64_t digestPrefix(std::string_view record) {
    std::uint64_t prefix = 0;
    for (int i = 0; i < 8; ++i) {
        prefix = prefix << 8 | static_cast<unsigned char>(record[static_cast<std::size_t>(i)]);
    }
    return prefix;
}

bool entryLess(std::string_view a, std::string_view b) {
    const int by_digest = std::memcmp(a.data(), b.data(), sizeof Entry::digest);
    if (by_digest != 0) return by_digest < 0;
    return entryFromRecord(a).position < entryFromRecord(b).position;
}

}  // namespace

RecordOrder entryOrder() {
    // The prefix reads the record's first eight bytes, which must be digest bytes.
    static_assert(offsetof(Entry, digest) == 0);
    return {digestPrefix, entryLess};
}

// What treescan-diff keeps of each line of a scan while it pairs the two scans:
// the digest of the path (the key), every column as a value, and where the line
// can be read again. The line itself is read again only if it is reported.
#ifndef SCANDIFF_ENTRY_H
#define SCANDIFF_ENTRY_H

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "scandiff/record_sorter.h"

struct Entry {
    unsigned char digest[16];  // MD5 of the path
    std::uint64_t position;    // where the line starts in its scan's line store
    std::int64_t atime, mtime, ctime;
    std::uint64_t size;
    std::uint32_t owner, group, linkcount;
    std::uint32_t text_length;  // the line's bytes, without its line feed
    std::uint32_t path_length;  // the path is the line's last path_length bytes
    std::int32_t error_number;  // error lines only
    std::uint16_t mode;         // filetype | rights; 0 for an error line

    bool isError() const { return mode == 0; }
};
static_assert(std::is_trivially_copyable_v<Entry>);

// An entry with every byte zero, padding included, so that runs hold no stray bytes.
inline Entry blankEntry() {
    Entry entry;
    std::memset(&entry, 0, sizeof entry);
    return entry;
}

inline std::string_view entryRecord(const Entry &entry) {
    return std::string_view(reinterpret_cast<const char *>(&entry), sizeof entry);
}

inline Entry entryFromRecord(std::string_view record) {
    Entry entry;
    std::memcpy(&entry, record.data(), sizeof entry);
    return entry;
}

// Entries by digest, and the lines of one path in the order of the scan.
RecordOrder entryOrder();

#endif

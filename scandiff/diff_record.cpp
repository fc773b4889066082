#include "scandiff/diff_record.h"

#include <algorithm>
#include <cstring>

namespace {

// A record: the occurrence, the path's length, then the result line.
struct Header {
    std::uint64_t occurrence;
    std::uint32_t path_length;
};
constexpr std::size_t kOccurrenceAt = 0;
constexpr std::size_t kPathLengthAt = sizeof(std::uint64_t);
constexpr std::size_t kLineAt = kPathLengthAt + sizeof(std::uint32_t);

Header headerOf(std::string_view record) {
    Header header;
    std::memcpy(&header.occurrence, record.data() + kOccurrenceAt, sizeof header.occurrence);
    std::memcpy(&header.path_length, record.data() + kPathLengthAt, sizeof header.path_length);
    return header;
}

// The path: the last bytes of the line, before its line feed.
std::string_view pathOfRecord(std::string_view record) {
    const Header header = headerOf(record);
    return record.substr(record.size() - 1 - header.path_length, header.path_length);
}

// The path's first eight bytes, big-endian, zero-filled: no path holds a NUL,
// so a shorter prefix can only come first.
std::uint64_t pathPrefix(std::string_view record) {
    const std::string_view path = pathOfRecord(record);
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        prefix = prefix << 8 | (i < path.size() ? static_cast<unsigned char>(path[i]) : 0u);
    }
    return prefix;
}

// By path bytes, then occurrence, then the whole line, so the order is total.
bool diffLess(std::string_view a, std::string_view b) {
    const std::string_view path_a = pathOfRecord(a), path_b = pathOfRecord(b);
    const std::size_t common = std::min(path_a.size(), path_b.size());
    const int by_bytes = std::memcmp(path_a.data(), path_b.data(), common);
    if (by_bytes != 0) return by_bytes < 0;
    if (path_a.size() != path_b.size()) return path_a.size() < path_b.size();
    const std::uint64_t occurrence_a = headerOf(a).occurrence,
                        occurrence_b = headerOf(b).occurrence;
    if (occurrence_a != occurrence_b) return occurrence_a < occurrence_b;
    return diffLineOf(a) < diffLineOf(b);
}

}  // namespace

std::string diffRecord(std::string_view marker, std::string_view line, std::uint32_t path_length,
                       std::uint64_t occurrence) {
    std::string record(kLineAt, '\0');
    std::memcpy(record.data() + kOccurrenceAt, &occurrence, sizeof occurrence);
    std::memcpy(record.data() + kPathLengthAt, &path_length, sizeof path_length);
    record.reserve(kLineAt + marker.size() + line.size() + 1);
    record.append(marker);
    record.append(line);
    record += '\n';
    return record;
}

std::string_view diffLineOf(std::string_view record) {
    return record.substr(kLineAt);
}

RecordOrder diffOrder() {
    return {pathPrefix, diffLess};
}

/*
 * Keeps a scan's unlisted directories in two RecordSorters. One sorts Unlisted records, a
 * directory's digest and its line, by digest and then by scan position. The other sorts digests of
 * what the paths below each directory start with. finish moves those digests, without repeats,
 * into a DigestSet that is held in memory or in a temporary file with a sparse index. next gives
 * each directory once, and cover digests each start of a path that ends in '/' and looks it up.
 * Calls go add, then finish, then next and cover.
 */
#include "scandiff/unlisted.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "md5/md5.h"

namespace {

// A block of a digest file read at once: 4 KiB.
constexpr std::size_t kBlockDigests = 256;
constexpr std::size_t kDigestBytes = sizeof(Digest);
// Records are Unlisted values copied as raw bytes, so the struct must have no padding between the
// digest and the entry.
static_assert(sizeof(Unlisted) == kDigestBytes + sizeof(Entry));

// The context is taken by value, so cover can keep appending to its own context after each digest
// is taken.
Digest digestOf(MD5Context context) {
    MD5Finalize(&context);
    Digest digest;
    std::memcpy(digest.data(), context.digest, digest.size());
    return digest;
}

// What the paths of a directory's entries start with: "d/sub/" for d/sub, the
// directory itself when it ends in '/' ("/", and "d/" whose entries are d//x
// and whose deeper paths are d/x/y).
Digest entriesPrefixDigest(std::string_view directory) {
    MD5Context context;
    MD5Initialize(&context);
    MD5Append(&context, directory.data(), static_cast<std::uint32_t>(directory.size()));
    // For example, "d/sub" digests "d/sub/", while "/" and "d/" are digested as they are.
    if (directory.empty() || directory.back() != '/') MD5Append(&context, "/", 1);
    return digestOf(context);
}

std::uint64_t leadingBytes(std::string_view record) {
    std::uint64_t prefix = 0;
    // The first 8 bytes are read big-endian, so comparing prefixes as numbers agrees with memcmp
    // on those bytes, as RecordOrder requires. Every record here begins with a 16-byte digest.
    for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | static_cast<unsigned char>(record[i]);
    return prefix;
}

bool digestLess(std::string_view a, std::string_view b) {
    return std::memcmp(a.data(), b.data(), kDigestBytes) < 0;
}

// By directory, then by where the line is in the scan: the first line of a
// directory listed twice comes first.
bool unlistedLess(std::string_view a, std::string_view b) {
    const int by_directory = std::memcmp(a.data(), b.data(), kDigestBytes);
    if (by_directory != 0) return by_directory < 0;
    // The position breaks ties so the order is total, and a directory's earliest line sorts first,
    // which next relies on.
    return entryFromRecord(a.substr(kDigestBytes)).position <
           entryFromRecord(b.substr(kDigestBytes)).position;
}

std::string_view bytesOf(const Digest &digest) {
    return {reinterpret_cast<const char *>(digest.data()), digest.size()};
}

}  // namespace

Digest directoryDigest(std::string_view directory) {
    MD5Context context;
    MD5Initialize(&context);
    MD5Append(&context, directory.data(), static_cast<std::uint32_t>(directory.size()));
    return digestOf(context);
}

void DigestSet::fill(RecordSorter &sorted, std::size_t count_bound, std::size_t budget) {
    // For example, a budget of 4096 bytes holds 256 digests.
    const std::size_t room = std::max<std::size_t>(budget / kDigestBytes, 1);  // digests it holds
    const bool in_memory = count_bound <= room;
    if (!in_memory) {
        file_ = std::make_unique<TempFile>();
        // The first digest of every block stays in memory, within the budget.
        block_digests_ = std::max(kBlockDigests, count_bound / room + 1);
    }
    std::string_view record;
    Digest digest{};
    while (sorted.next(record)) {
        Digest next;
        std::memcpy(next.data(), record.data(), kDigestBytes);
        // The input is sorted, so repeats are adjacent; the size_ check lets the first digest
        // through whatever its value.
        if (size_ > 0 && next == digest) continue;
        digest = next;
        if (in_memory) {
            digests_.push_back(digest);
        } else {
            if (size_ % block_digests_ == 0) digests_.push_back(digest);
            file_->append(bytesOf(digest));
        }
        ++size_;
    }
}

bool DigestSet::contains(const Digest &digest) {
    if (block_digests_ == 0) return std::binary_search(digests_.begin(), digests_.end(), digest);
    // The last block whose first digest is not above digest is the only one that can hold it; if
    // there is none, digest is below every digest in the set.
    const auto after = std::upper_bound(digests_.begin(), digests_.end(), digest);
    if (after == digests_.begin()) return false;
    return inBlock(static_cast<std::size_t>(after - digests_.begin()) - 1, digest);
}

bool DigestSet::inBlock(std::size_t block, const Digest &digest) {
    // The block read last is kept; block_read_ starts at SIZE_MAX, so the first lookup always
    // reads.
    if (block != block_read_) {
        const std::size_t first = block * block_digests_;
        // The last block may hold fewer digests than block_digests_.
        block_.resize(std::min(block_digests_, size_ - first));
        file_->readAt(static_cast<std::uint64_t>(first) * kDigestBytes,
                      reinterpret_cast<char *>(block_.data()), block_.size() * kDigestBytes);
        block_read_ = block;
    }
    return std::binary_search(block_.begin(), block_.end(), digest);
}

std::size_t DigestSet::memoryHeld() const {
    return (digests_.capacity() + block_.capacity()) * kDigestBytes;
}

UnlistedDirectories::UnlistedDirectories(std::size_t budget) : budget_(budget) {}

void UnlistedDirectories::add(std::string_view directory, const Entry &line) {
    // The sorters are made on the first add, so a scan with no such directories holds no memory
    // for them; each takes half the budget.
    if (directories_ == nullptr) {
        directories_ = std::make_unique<RecordSorter>(RecordOrder{leadingBytes, unlistedLess},
                                                      budget_ / 2, sizeof(Unlisted));
        prefixes_ = std::make_unique<RecordSorter>(RecordOrder{leadingBytes, digestLess},
                                                   budget_ / 2, kDigestBytes);
    }
    const Unlisted unlisted{directoryDigest(directory), line};
    directories_->add({reinterpret_cast<const char *>(&unlisted), sizeof unlisted});
    prefixes_->add(bytesOf(entriesPrefixDigest(directory)));
    ++added_;
}

void UnlistedDirectories::finish() {
    if (directories_ == nullptr) return;
    directories_->finish();
    prefixes_->finish();
    // Each add gave one prefix digest, so added_ bounds how many distinct digests there are.
    prefix_set_.fill(*prefixes_, added_, budget_ / 2);
    prefixes_.reset();
}

bool UnlistedDirectories::next(Unlisted &unlisted) {
    if (directories_ == nullptr) return false;
    std::string_view record;
    while (directories_->next(record)) {
        std::memcpy(&unlisted, record.data(), sizeof unlisted);
        // Records are sorted by digest and then position, so repeats of a directory are adjacent
        // and the one given first is its earliest line.
        if (any_given_ && unlisted.directory == last_given_) continue;
        any_given_ = true;
        last_given_ = unlisted.directory;
        return true;
    }
    return false;
}

// Digests every start of path that ends in '/', one pass over its bytes.
bool UnlistedDirectories::cover(std::string_view path) {
    if (prefix_set_.empty()) return false;
    MD5Context context;
    MD5Initialize(&context);
    std::size_t digested = 0;
    // Only the bytes since the last '/' are appended each time. A '/' as the last byte is skipped,
    // so "d/sub/x" looks up "d/" and "d/sub/".
    for (std::size_t end = path.find('/'); end != std::string_view::npos && end + 1 < path.size();
         end = path.find('/', end + 1)) {
        MD5Append(&context, path.data() + digested, static_cast<std::uint32_t>(end + 1 - digested));
        digested = end + 1;
        // The operand d// is the directory "d/", and its own record's path d// is not below it.
        const bool own_record = path.size() == end + 2 && path.back() == '/';
        if (!own_record && prefix_set_.contains(digestOf(context))) return true;
    }
    return false;
}

std::size_t UnlistedDirectories::memoryHeld() const {
    std::size_t held = prefix_set_.memoryHeld();
    if (directories_ != nullptr) held += directories_->memoryHeld();
    if (prefixes_ != nullptr) held += prefixes_->memoryHeld();
    return held;
}

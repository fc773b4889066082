// The directories that a scan could not list whole (treescan -e writes a
// listing failure for each) or left out on purpose (-x, -E, -X: the same
// line with errno 0). What lies below one is unknown to that scan, so a path
// below it that only the other scan holds is neither added nor removed.
//
// A scan may hold any number of them (one for every node_modules of a large
// tree), so they are kept as the entries are: sorted within a share of the
// memory budget, in temporary files beyond it.
#ifndef SCANDIFF_UNLISTED_H
#define SCANDIFF_UNLISTED_H

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scandiff/entry.h"
#include "scandiff/record_sorter.h"
#include "scandiff/temp_file.h"

using Digest = std::array<unsigned char, 16>;

// One such directory: its digest, and its line in the scan.
struct Unlisted {
    Digest directory;
    Entry line;  // the digest of the line's own path, as every entry has
};

// A sorted set of digests, in memory while it fits its budget, else in a
// temporary file with every few hundredth digest in memory to find its block.
class DigestSet {
  public:
    DigestSet() = default;
    // Takes the digests of sorted (ascending, repeats allowed) until it has
    // none left; count_bound is at least how many it holds.
    void fill(RecordSorter &sorted, std::size_t count_bound, std::size_t budget);
    bool empty() const { return size_ == 0; }
    bool contains(const Digest &digest);
    std::size_t memoryHeld() const;

  private:
    bool inBlock(std::size_t block, const Digest &digest);

    std::size_t size_ = 0;
    std::vector<Digest> digests_;  // all of them, or every block's first
    std::unique_ptr<TempFile> file_;
    std::size_t block_digests_ = 0;  // digests a block of the file holds; 0: in memory
    std::vector<Digest> block_;      // the block read last
    std::size_t block_read_ = SIZE_MAX;
};

class UnlistedDirectories {
  public:
    // budget bounds what the directories take in memory.
    explicit UnlistedDirectories(std::size_t budget);

    // A directory as the reader names it (d/sub, / for the root, d/ for the operand d//).
    void add(std::string_view directory, const Entry &line);
    // Ends the adding; call once, after the last add.
    void finish();

    bool empty() const { return added_ == 0; }
    // The next directory by digest, each once (its first line in the scan);
    // false after the last. After finish, one pass.
    bool next(Unlisted &unlisted);

    // Whether path lies below one of the directories: it starts with what the
    // paths of that directory's entries start with.
    bool cover(std::string_view path);

    std::size_t memoryHeld() const;

  private:
    std::size_t budget_;
    std::size_t added_ = 0;
    std::unique_ptr<RecordSorter> directories_;  // Unlisted records
    std::unique_ptr<RecordSorter> prefixes_;     // until finish: the entries' common starts
    DigestSet prefix_set_;                       // after finish
    bool any_given_ = false;
    Digest last_given_{};
};

// The digest of a directory's path as the reader names it.
Digest directoryDigest(std::string_view directory);

#endif

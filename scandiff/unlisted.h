// The directories that a scan could not list whole (treescan -e writes a
// listing failure for each). What lies below one is unknown to that scan, so
// a path below it that only the other scan holds is neither added nor removed.
#ifndef SCANDIFF_UNLISTED_H
#define SCANDIFF_UNLISTED_H

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scandiff/entry.h"

using Digest = std::array<unsigned char, 16>;

// One listing failure: the directory's digest, and its line in the scan.
struct Unlisted {
    Digest directory;
    Entry line;  // the digest of the line's own path, as every entry has
};

class UnlistedDirectories {
  public:
    // A directory as the reader names it (d/sub, / for the root, d/ for the operand d//).
    void add(std::string_view directory, const Entry &line);
    // Sorts what was added, by directory; call once, after the last add.
    void finish();

    bool empty() const { return failures_.empty(); }
    // The failures by directory digest; a directory failed more than once comes once.
    const std::vector<Unlisted> &failures() const { return failures_; }

    // Whether path lies below one of the directories: it starts with what the
    // paths of that directory's entries start with.
    bool cover(std::string_view path) const;

  private:
    bool holds(const Digest &prefix) const;

    std::vector<Unlisted> failures_;
    std::vector<Digest> prefixes_;  // sorted: the digests of the entries' common starts
};

// The digest of a directory's path as the reader names it.
Digest directoryDigest(std::string_view directory);

#endif

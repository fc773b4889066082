// What the page's picture and lists hold of a scan: its entries with the most
// bytes, chosen among all of them within a fixed budget while the stream is
// read, each directory's other entries summed into one "other" piece.
//
// A directory's bytes include every byte below it, so a directory ranks above
// everything in it (at equal bytes the shallower ranks first): the budget's
// largest entries always come with their directories, and an entry that
// leaves the budget has no entry of its own left in it. So memory is the
// budget and one directory a level of the deepest path, whatever the scan.
#ifndef SCANREPORT_PICTURE_TREE_H
#define SCANREPORT_PICTURE_TREE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scanreport/scan_tree.h"

// Marks as ncdu shows them before a name; one more kind of mark is one more
// bit and one more letter here and in the page's script.
enum PictureMark : unsigned {
    kMarkNotRead = 1,          // '!': a directory not listed whole, or an entry not read
    kMarkErrorBelow = 2,       // '.': something below was not read, listed whole or entered
    kMarkPattern = 4,          // '<': a directory a pattern left out of the scan
    kMarkOtherFileSystem = 8,  // '>': a directory on another file system, left out
};
constexpr unsigned kMarksLeftOut = kMarkPattern | kMarkOtherFileSystem;

struct PictureNode {
    // kFile: every object but a directory; kScan: the whole scan, above several roots.
    enum Kind { kDirectory, kFile, kOther, kScan };
    Kind kind = kDirectory;
    std::string name;              // as the scan has it; "other": empty
    std::uint64_t bytes = 0;       // of the whole subtree
    std::uint64_t entries = 0;     // objects below it; "other": the objects it holds
    std::uint64_t hidden = 0;      // "other": the directory's entries it stands for
    std::uint64_t file_bytes = 0;          // of its regular files, which have ages
    std::vector<std::uint64_t> old_bytes;  // by age of the report: those bytes not modified for it
    unsigned marks = 0;                    // PictureMark bits
    std::vector<PictureNode> children;     // largest first, "other" last
};

struct PictureAges {
    std::vector<std::int64_t> days;          // ascending
    std::optional<std::int64_t> reference;   // the reference time, when known before reading
};

class PictureTree : public TreeVisitor {
  public:
    // budget: how many entries the picture keeps at most.
    PictureTree(std::size_t budget, PictureAges ages);
    ~PictureTree() override;

    void entry(const ScanRecord &record, const Placement &placement) override;
    void leave(const OpenDirectory &directory) override;
    void listingFailure(const ScanRecord &record, const OpenDirectory *directory) override;
    void leftOut(const ScanRecord &record, const OpenDirectory *directory) override;

    // The picture after the whole scan: its one root directory, or top (the
    // whole scan's name and totals) holding every root.
    PictureNode picture(PictureNode top) const;
    // Entries kept, of all the scan's entries.
    std::size_t kept() const;
    // False when the ages were counted from the newest time seen so far (a
    // stream read once, without --now) and that day moved on while reading.
    bool agesExact() const;

  private:
    struct Slot;
    using Index = std::uint32_t;

    Index allocate();
    void release(Index index);
    void link(Index parent, Index child);
    void unlink(Index child);
    bool ranksAbove(Index a, Index b) const;
    bool beatsLowest(std::uint64_t bytes, std::size_t depth) const;
    void offer(Index index);
    std::size_t ageClass(std::int64_t mtime);
    void noteTimes(const ScanRecord &record);
    Index openParent(const Placement &placement) const;
    void addFile(const ScanRecord &record, const Placement &placement);
    PictureNode converted(Index index) const;

    std::size_t budget_;
    PictureAges ages_;
    std::vector<Slot> slots_;
    std::vector<Index> free_;
    std::vector<Index> kept_;  // a heap: the lowest-ranked kept entry first
    std::vector<Index> open_;  // by depth, the open directories
    Index top_;
    std::uint64_t arrivals_ = 0;
    std::int64_t newest_ = INT64_MIN;
    std::optional<std::int64_t> first_day_used_;
};

#endif

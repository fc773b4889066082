// The directories of a scan, rebuilt from the stream alone. The walk wrote
// every directory's record before its contents and its contents before its
// next sibling, and joined each name to its directory's path by fixed rules;
// so one stack of the directories still open says where every line belongs,
// and a directory's totals are whole when the first line outside it arrives.
//
//   /usr              root, opened
//   /usr/lib          entry of /usr, opened
//   /usr/lib/x.so     entry of /usr/lib
//   /usr/bin          not below /usr/lib: /usr/lib closes; entry of /usr
//   /etc              outside /usr: /usr closes; a second root
//
// Memory is one open directory per level of the deepest path.
#ifndef SCANREPORT_SCAN_TREE_H
#define SCANREPORT_SCAN_TREE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanreader/scan_reader.h"

// Totals of a directory's subtree, counted as du --apparent-size counts: the
// sizes of the directory itself and of every object below it, of any type,
// each hard link once per link.
struct SubtreeTotals {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;  // objects below the directory
    std::uint64_t errors = 0;   // error lines and listing failures below it or of it
    std::uint64_t left_out = 0;  // directories left out on purpose, it or below it
    // A listing failed, or a directory was left out, in it or below it: the
    // totals are lower bounds.
    bool incomplete = false;
};

// Why a scan left a directory out (a SCAN_RECORD_LEFT_OUT record, or any
// line of its form with errno 0), as ncdu tells the two apart.
enum class LeftOutReason { kOtherFileSystem, kPattern };
LeftOutReason leftOutReason(const ScanRecord &record);

struct OpenDirectory {
    std::string path;          // as its record has it
    std::string listed_path;   // the path the walk listed, which its listing failure names
    std::string child_prefix;  // what the paths of its entries start with
    std::size_t depth = 0;     // 0 for a root
    SubtreeTotals totals;
};

// Where a line of the stream sits in the tree.
struct Placement {
    std::string_view name;        // the entry's name; a root's whole path
    std::size_t depth = 0;        // 0 for a root
    const OpenDirectory *parent;  // null for a root
};

class TreeVisitor {
  public:
    virtual ~TreeVisitor() = default;
    // A record line or an error line, in stream order. Directories are
    // entered right after their own entry.
    virtual void entry(const ScanRecord &record, const Placement &placement) = 0;
    // A directory whose subtree is whole (or marked incomplete).
    virtual void leave(const OpenDirectory &directory) = 0;
    // A listing failure; directory is null when no open directory has its
    // path (a stream that does not come from one walk), and record.path is
    // then the directory's path.
    virtual void listingFailure(const ScanRecord &record, const OpenDirectory *directory) = 0;
    // A directory the scan left out on purpose and did not enter (treescan
    // -x, -E, -X), as for listingFailure; record.error_text says why.
    virtual void leftOut(const ScanRecord &record, const OpenDirectory *directory) = 0;
};

class ScanTree {
  public:
    explicit ScanTree(std::vector<TreeVisitor *> visitors) : visitors_(std::move(visitors)) {}

    void add(const ScanRecord &record);
    // Closes every directory still open, at the end of the stream.
    void finish();

  private:
    void addNotListed(const ScanRecord &record, std::string_view listed_path);
    void open(const ScanRecord &record, const Placement &placement);
    void closeTop();
    Placement place(std::string_view path);

    std::vector<TreeVisitor *> visitors_;
    std::vector<OpenDirectory> stack_;  // grows, never shrinks, so strings keep their room
    std::size_t open_ = 0;
};

#endif

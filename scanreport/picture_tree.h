// The directories a picture of the bytes shows: a few levels below the roots,
// and at each level only the largest, so memory stays bounded by the pieces
// a picture can show, not by the tree.
#ifndef SCANREPORT_PICTURE_TREE_H
#define SCANREPORT_PICTURE_TREE_H

#include <cstdint>
#include <string>
#include <vector>

#include "scanreport/scan_tree.h"

struct PictureNode {
    std::string name;
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
    bool incomplete = false;
    std::vector<PictureNode> children;  // subdirectories, largest first
};

class PictureTree : public TreeVisitor {
  public:
    // levels: how many levels below the roots are kept; pieces: how many
    // subdirectories of one directory at most.
    PictureTree(std::size_t levels, std::size_t pieces);

    void entry(const ScanRecord &record, const Placement &placement) override;
    void leave(const OpenDirectory &directory) override;
    void listingFailure(const ScanRecord &, const OpenDirectory *) override {}

    // The directories at the roots, largest first.
    std::vector<PictureNode> roots() const;
    std::size_t levels() const { return levels_; }

  private:
    void keep(std::vector<PictureNode> &siblings, PictureNode node) const;

    std::size_t levels_, pieces_;
    std::vector<PictureNode> open_;  // by depth, for the open directories within levels_
    std::vector<PictureNode> roots_;
};

#endif

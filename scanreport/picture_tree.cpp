#include "scanreport/picture_tree.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kDirectory = 0040000;

void sortLargestFirst(std::vector<PictureNode> &nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const PictureNode &a, const PictureNode &b) { return a.bytes > b.bytes; });
}

}  // namespace

PictureTree::PictureTree(std::size_t levels, std::size_t pieces)
    : levels_(levels), pieces_(pieces), open_(levels + 1) {}

void PictureTree::entry(const ScanRecord &record, const Placement &placement) {
    if (record.filetype != kDirectory || placement.depth > levels_) return;
    PictureNode &node = open_[placement.depth];
    node = PictureNode{};
    node.name.assign(placement.name);
    node.path.assign(record.path, record.path_length);
}

void PictureTree::keep(std::vector<PictureNode> &siblings, PictureNode node) const {
    siblings.push_back(std::move(node));
    // Trimmed in batches, so that keeping costs little per directory.
    if (siblings.size() < 2 * pieces_) return;
    sortLargestFirst(siblings);
    siblings.resize(pieces_);
}

void PictureTree::leave(const OpenDirectory &directory) {
    if (directory.depth > levels_) return;
    PictureNode node = std::move(open_[directory.depth]);
    node.bytes = directory.totals.bytes;
    node.entries = directory.totals.entries;
    node.incomplete = directory.totals.incomplete;
    sortLargestFirst(node.children);
    if (node.children.size() > pieces_) node.children.resize(pieces_);
    keep(directory.depth == 0 ? roots_ : open_[directory.depth - 1].children, std::move(node));
}

std::vector<PictureNode> PictureTree::roots() const {
    std::vector<PictureNode> roots = roots_;
    sortLargestFirst(roots);
    if (roots.size() > pieces_) roots.resize(pieces_);
    return roots;
}

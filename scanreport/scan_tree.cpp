#include "scanreport/scan_tree.h"

#include <cstring>

namespace {

constexpr std::uint32_t kDirectory = 0040000;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The walk removes one trailing slash from an operand before listing it
// (d// is listed as d/), but "/" stays "/".
std::string listedPathOfRoot(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

// The walk joins a name to the listed path with a slash unless that path
// already ends with one; the operand "/" alone joins nothing: /x, not //x.
std::string childPrefixOfRoot(std::string_view path) {
    if (path == "/") return "/";
    return listedPathOfRoot(path) + "/";
}

}  // namespace

Placement ScanTree::place(std::string_view path) {
    for (; open_ > 0; closeTop()) {
        const OpenDirectory &top = stack_[open_ - 1];
        if (!startsWith(path, top.child_prefix) || path.size() == top.child_prefix.size()) continue;
        const std::string_view name = path.substr(top.child_prefix.size());
        if (std::memchr(name.data(), '/', name.size()) != nullptr) continue;
        return Placement{name, top.depth + 1, &top};
    }
    return Placement{path, 0, nullptr};
}

LeftOutReason leftOutReason(const ScanRecord &record) {
    const std::string_view text(record.error_text, record.error_text_length);
    return text == "excluded: other file system" ? LeftOutReason::kOtherFileSystem
                                                 : LeftOutReason::kPattern;
}

void ScanTree::add(const ScanRecord &record) {
    if (record.kind == SCAN_RECORD_LISTING_FAILURE || record.kind == SCAN_RECORD_LEFT_OUT) {
        addNotListed(record, std::string_view(record.path, record.path_length));
        return;
    }
    const Placement placement = place(std::string_view(record.path, record.path_length));
    if (record.kind == SCAN_RECORD_ERROR && placement.name == "." && placement.parent != nullptr) {
        // No entry is named ".": this is the listing failure of the open
        // directory, whatever the reader made of it.
        addNotListed(record, placement.parent->listed_path);
        return;
    }
    for (TreeVisitor *visitor : visitors_) visitor->entry(record, placement);
    if (record.filetype == kDirectory) {
        open(record, placement);
        return;
    }
    if (placement.parent == nullptr) return;
    SubtreeTotals &parent = stack_[open_ - 1].totals;
    if (record.kind == SCAN_RECORD_ERROR) {
        ++parent.errors;
    } else {
        parent.bytes += record.size;
        ++parent.entries;
    }
}

void ScanTree::open(const ScanRecord &record, const Placement &placement) {
    if (open_ == stack_.size()) stack_.emplace_back();  // may move the parent
    const OpenDirectory *parent = placement.parent == nullptr ? nullptr : &stack_[open_ - 1];
    OpenDirectory &directory = stack_[open_];
    directory.path.assign(record.path, record.path_length);
    if (parent == nullptr) {
        directory.listed_path = listedPathOfRoot(directory.path);
        directory.child_prefix = childPrefixOfRoot(directory.path);
    } else {
        // Below the top the walk joins to the listed path, not to the
        // record's: the entries of d//x are d/x/y.
        const std::string &parent_listed = parent->listed_path;
        directory.listed_path = parent_listed;
        if (parent_listed.back() != '/') directory.listed_path += '/';
        directory.listed_path.append(placement.name);
        directory.child_prefix = directory.listed_path + "/";
    }
    directory.depth = placement.depth;
    directory.totals = SubtreeTotals{};
    directory.totals.bytes = record.size;
    ++open_;
}

void ScanTree::closeTop() {
    const OpenDirectory &top = stack_[open_ - 1];
    for (TreeVisitor *visitor : visitors_) visitor->leave(top);
    --open_;
    if (open_ == 0 || top.depth == 0) return;
    SubtreeTotals &parent = stack_[open_ - 1].totals;
    parent.bytes += top.totals.bytes;
    parent.entries += top.totals.entries + 1;
    parent.errors += top.totals.errors;
    parent.left_out += top.totals.left_out;
    parent.incomplete = parent.incomplete || top.totals.incomplete;
}

// A listing failure, or with errno 0 a directory left out on purpose: either
// way its totals, and those above it, are lower bounds.
void ScanTree::addNotListed(const ScanRecord &record, std::string_view listed_path) {
    const bool left_out = record.error_number == 0;
    const auto tell = [&](const OpenDirectory *directory) {
        for (TreeVisitor *visitor : visitors_) {
            if (left_out) {
                visitor->leftOut(record, directory);
            } else {
                visitor->listingFailure(record, directory);
            }
        }
    };
    // A copy: listed_path may be an open directory's, which closing changes.
    const std::string path(listed_path);
    std::size_t level = open_;
    while (level > 0 && stack_[level - 1].listed_path != path) --level;
    if (level == 0) return tell(nullptr);
    // It comes where the directory's contents end: whatever is open below it is whole.
    while (open_ > level) closeTop();
    OpenDirectory &directory = stack_[open_ - 1];
    ++(left_out ? directory.totals.left_out : directory.totals.errors);
    directory.totals.incomplete = true;
    tell(&directory);
}

void ScanTree::finish() {
    while (open_ > 0) closeTop();
}

/*
 * Keeps at most budget entries with the most bytes while the scan's records stream past, and sums
 * ages and marks for everything else. entry gives each directory a slot at once and sends every
 * other record to addFile. leave fills in a directory's totals, folds its age classes and marks
 * into its parent, and only then lets it compete for the budget. Slots share one vector, are
 * reused through a free list and are linked by index. kept_ is a heap whose front ranks lowest,
 * and picture converts what is left, adding an "other" piece per directory.
 */
#include "scanreport/picture_tree.h"

#include <algorithm>

#include "scanreport/age_buckets.h"

namespace {

// These are file-type bits as st_mode holds them (S_IFDIR and S_IFREG); record.filetype is
// compared whole against them.
constexpr std::uint32_t kDirectory = 0040000, kRegular = 0100000;
constexpr std::uint32_t kNone = UINT32_MAX;

}  // namespace

// An entry of the picture while the stream is read. Siblings are a doubly
// linked list, so that an entry leaving the budget leaves its directory at
// once.
struct PictureTree::Slot {
    std::string name;
    bool directory = false;
    // own_bytes is the directory record's own size and is kept out of its other piece. direct
    // counts every record placed straight inside, whether kept or not, errors included.
    std::uint64_t bytes = 0, entries = 0, own_bytes = 0, direct = 0;
    std::size_t depth = 0;
    std::uint64_t arrival = 0;  // breaks ties of rank
    unsigned marks = 0;
    // Bytes of regular files by how many ages of the report they are old
    // for; a file keeps only its class.
    std::vector<std::uint64_t> by_class;
    std::size_t file_class = 0;
    bool regular = false;
    Index parent = kNone, first_child = kNone, previous = kNone, next = kNone;
};

PictureTree::PictureTree(std::size_t budget, PictureAges ages)
    : budget_(budget), ages_(std::move(ages)) {
    // top_ sits above the roots and is never left or offered, so its bytes stay zero.
    top_ = allocate();
    slots_[top_].directory = true;
    slots_[top_].by_class.assign(ages_.days.size() + 1, 0);
    if (ages_.reference) first_day_used_ = dayOf(*ages_.reference);
}

PictureTree::~PictureTree() = default;

PictureTree::Index PictureTree::allocate() {
    if (!free_.empty()) {
        const Index index = free_.back();
        free_.pop_back();
        return index;
    }
    // emplace_back may move every slot, so a Slot reference taken before allocate must not be used
    // after it. entry and addFile take theirs afterwards.
    slots_.emplace_back();
    return static_cast<Index>(slots_.size() - 1);
}

void PictureTree::release(Index index) {
    slots_[index] = Slot{};
    free_.push_back(index);
}

void PictureTree::link(Index parent, Index child) {
    Slot &slot = slots_[child];
    slot.parent = parent;
    // New children go to the front of the list, so after converted's stable sort, siblings with
    // equal bytes come latest first.
    slot.next = slots_[parent].first_child;
    if (slot.next != kNone) slots_[slot.next].previous = child;
    slots_[parent].first_child = child;
}

void PictureTree::unlink(Index child) {
    Slot &slot = slots_[child];
    if (slot.previous != kNone) {
        slots_[slot.previous].next = slot.next;
    } else {
        slots_[slot.parent].first_child = slot.next;
    }
    if (slot.next != kNone) slots_[slot.next].previous = slot.previous;
}

bool PictureTree::ranksAbove(Index a, Index b) const {
    const Slot &x = slots_[a], &y = slots_[b];
    // More bytes first, then the shallower entry, then the earlier arrival. Arrivals differ, so no
    // two entries tie.
    if (x.bytes != y.bytes) return x.bytes > y.bytes;
    if (x.depth != y.depth) return x.depth < y.depth;
    return x.arrival < y.arrival;
}

// Whether an entry arriving now would outrank the lowest one kept.
bool PictureTree::beatsLowest(std::uint64_t bytes, std::size_t depth) const {
    if (kept_.size() < budget_) return true;
    const Slot &lowest = slots_[kept_.front()];
    // On equal bytes and depth the kept entry wins, because a newcomer's later arrival would rank
    // it lower.
    return bytes != lowest.bytes ? bytes > lowest.bytes : depth < lowest.depth;
}

// A whole entry competes for the budget; what loses leaves the picture,
// summed into its directory's other piece.
void PictureTree::offer(Index index) {
    // With ranksAbove acting as less-than, the heap's front is the lowest-ranked entry.
    const auto order = [this](Index a, Index b) { return ranksAbove(a, b); };
    if (!beatsLowest(slots_[index].bytes, slots_[index].depth)) {
        // converted subtracts nothing for a dropped entry, so its bytes fall into its directory's
        // other piece.
        unlink(index);
        release(index);
        return;
    }
    kept_.push_back(index);
    std::push_heap(kept_.begin(), kept_.end(), order);
    if (kept_.size() <= budget_) return;
    // The newcomer beat the old front, so the entry popped here is that front.
    std::pop_heap(kept_.begin(), kept_.end(), order);
    const Index lowest = kept_.back();
    kept_.pop_back();
    unlink(lowest);
    release(lowest);
}

void PictureTree::noteTimes(const ScanRecord &record) {
    newest_ = std::max({newest_, record.atime, record.mtime, record.ctime});
}

// How many of the report's ages a file modified at mtime is old for, counted
// from the reference time, or else from the newest time seen so far.
std::size_t PictureTree::ageClass(std::int64_t mtime) {
    const std::int64_t reference_day = dayOf(ages_.reference ? *ages_.reference : newest_);
    // The first day used is remembered so agesExact can tell whether later files counted from a
    // later day.
    if (!first_day_used_) first_day_used_ = reference_day;
    // The age is in days and is compared with the report's ages. With days {30,365}, ages 100 and
    // 30 give 1, while age 29 or a future mtime gives 0.
    const std::int64_t age = reference_day - dayOf(mtime);
    return static_cast<std::size_t>(
        std::upper_bound(ages_.days.begin(), ages_.days.end(), age) - ages_.days.begin());
}

PictureTree::Index PictureTree::openParent(const Placement &placement) const {
    // Roots go under top_. Any other record goes under the open directory one level up.
    return placement.parent == nullptr ? top_ : open_[placement.depth - 1];
}

void PictureTree::entry(const ScanRecord &record, const Placement &placement) {
    const bool error = record.kind == SCAN_RECORD_ERROR;
    if (!error) noteTimes(record);
    Slot &parent = slots_[openParent(placement)];
    ++parent.direct;
    if (error) parent.marks |= kMarkErrorBelow;
    // An open directory gets a slot without a budget check, since its bytes are known only at
    // leave. A directory record with an error goes to addFile as a zero-byte entry marked '!'.
    if (record.filetype == kDirectory && !error) {
        const Index index = allocate();
        Slot &slot = slots_[index];
        slot.name.assign(placement.name);
        slot.directory = true;
        slot.own_bytes = record.size;
        slot.depth = placement.depth;
        slot.by_class.assign(ages_.days.size() + 1, 0);
        link(openParent(placement), index);
        if (open_.size() <= placement.depth) open_.resize(placement.depth + 1);
        open_[placement.depth] = index;
        return;
    }
    addFile(record, placement);
}

void PictureTree::addFile(const ScanRecord &record, const Placement &placement) {
    const bool error = record.kind == SCAN_RECORD_ERROR;
    const std::uint64_t size = error ? 0 : record.size;
    std::size_t file_class = 0;
    // A regular file's bytes enter its parent's classes before the budget check, so they count
    // even when the file is dropped.
    if (record.filetype == kRegular && !error) {
        file_class = ageClass(record.mtime);
        slots_[openParent(placement)].by_class[file_class] += size;
    }
    ++arrivals_;
    // A file that would lose at once gets no slot, but arrivals_ still advances.
    if (!beatsLowest(size, placement.depth)) return;
    const Index index = allocate();
    Slot &slot = slots_[index];
    slot.name.assign(placement.name);
    slot.bytes = size;
    slot.depth = placement.depth;
    slot.arrival = arrivals_;
    slot.file_class = file_class;
    slot.regular = record.filetype == kRegular && !error;
    slot.marks = error ? unsigned{kMarkNotRead} : 0u;
    link(openParent(placement), index);
    offer(index);
}

void PictureTree::leave(const OpenDirectory &directory) {
    const Index index = open_[directory.depth];
    Slot &slot = slots_[index];
    slot.bytes = directory.totals.bytes;
    slot.entries = directory.totals.entries;
    // Arrival is taken at leave, after everything inside the directory, so ties among directories
    // follow closing order.
    slot.arrival = ++arrivals_;
    const bool own_failure = (slot.marks & kMarkNotRead) != 0;
    const bool own_left_out = (slot.marks & kMarksLeftOut) != 0;
    // The directory's own failure or exclusion counts once in its totals, and anything beyond that
    // came from below. A '!' directory with errors 1 gets no '.', but with errors 2 it does.
    if (directory.totals.errors > (own_failure ? 1u : 0u) ||
        directory.totals.left_out > (own_left_out ? 1u : 0u)) {
        slot.marks |= kMarkErrorBelow;
    }
    Slot &parent = slots_[slot.parent];
    // Any mark shows as '.' on the parent. Classes fold upward before offer, so they stay counted
    // even if this directory loses.
    if (slot.marks != 0) parent.marks |= kMarkErrorBelow;
    for (std::size_t i = 0; i < slot.by_class.size(); ++i) parent.by_class[i] += slot.by_class[i];
    offer(index);
}

void PictureTree::listingFailure(const ScanRecord &, const OpenDirectory *directory) {
    if (directory == nullptr) {
        slots_[top_].marks |= kMarkErrorBelow;
        return;
    }
    slots_[open_[directory->depth]].marks |= kMarkNotRead;
}

void PictureTree::leftOut(const ScanRecord &record, const OpenDirectory *directory) {
    if (directory == nullptr) {
        slots_[top_].marks |= kMarkErrorBelow;
        return;
    }
    const bool other_fs = leftOutReason(record) == LeftOutReason::kOtherFileSystem;
    slots_[open_[directory->depth]].marks |= other_fs ? kMarkOtherFileSystem : kMarkPattern;
}

std::size_t PictureTree::kept() const {
    return kept_.size();
}

bool PictureTree::agesExact() const {
    // Exact when a reference was given, when no file needed an age, or when the newest time seen
    // still falls on the day first used.
    return ages_.reference || !first_day_used_ || *first_day_used_ == dayOf(newest_);
}

namespace {

std::uint64_t sumOf(const std::vector<std::uint64_t> &numbers) {
    std::uint64_t sum = 0;
    for (const std::uint64_t number : numbers) sum += number;
    return sum;
}

// Bytes not modified for each age, from bytes by how many ages they are old for.
std::vector<std::uint64_t> oldBytes(const std::vector<std::uint64_t> &by_class) {
    // old[i] sums the classes above i. For example, by_class {5,3,2} gives {5,2}: 5 bytes old for
    // at least the first age, 2 for the second.
    std::vector<std::uint64_t> old(by_class.size() - 1, 0);
    std::uint64_t older = 0;
    for (std::size_t i = old.size(); i > 0; --i) {
        older += by_class[i];
        old[i - 1] = older;
    }
    return old;
}

std::uint64_t lessOrZero(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

}  // namespace

PictureNode PictureTree::converted(Index index) const {
    const Slot &slot = slots_[index];
    PictureNode node;
    node.kind = slot.directory ? PictureNode::kDirectory : PictureNode::kFile;
    node.name = slot.name;
    node.bytes = slot.bytes;
    node.entries = slot.entries;
    node.marks = slot.marks;
    if (!slot.directory) {
        std::vector<std::uint64_t> by_class(ages_.days.size() + 1, 0);
        // A file's bytes sit in its one class. A non-regular file has class 0, so all its old
        // bytes are zero and it has no file_bytes.
        by_class[slot.file_class] = slot.bytes;
        node.old_bytes = oldBytes(by_class);
        node.file_bytes = slot.regular ? slot.bytes : 0;
        return node;
    }
    node.old_bytes = oldBytes(slot.by_class);
    node.file_bytes = sumOf(slot.by_class);
    PictureNode other;
    other.kind = PictureNode::kOther;
    // The other piece starts with everything below the directory except its own size, then loses
    // each kept child's share. For example, 10 direct entries with 3 kept leave hidden 7.
    other.bytes = lessOrZero(slot.bytes, slot.own_bytes);
    other.entries = slot.entries;
    other.hidden = slot.direct;
    other.file_bytes = node.file_bytes;
    other.old_bytes = node.old_bytes;
    for (Index child = slot.first_child; child != kNone; child = slots_[child].next) {
        node.children.push_back(converted(child));
        const PictureNode &kept = node.children.back();
        other.bytes = lessOrZero(other.bytes, kept.bytes);
        // A kept child removes itself and everything below it from the count.
        other.entries = lessOrZero(other.entries, kept.entries + 1);
        other.hidden = lessOrZero(other.hidden, 1);
        other.file_bytes = lessOrZero(other.file_bytes, kept.file_bytes);
        for (std::size_t i = 0; i < other.old_bytes.size(); ++i) {
            other.old_bytes[i] = lessOrZero(other.old_bytes[i], kept.old_bytes[i]);
        }
    }
    std::stable_sort(node.children.begin(), node.children.end(),
                     [](const PictureNode &a, const PictureNode &b) { return a.bytes > b.bytes; });
    if (other.hidden > 0) node.children.push_back(std::move(other));
    return node;
}

PictureNode PictureTree::picture(PictureNode top) const {
    const Slot &roots = slots_[top_];
    const Index first = roots.first_child;
    // A scan with a single root directory is shown as that directory itself.
    if (roots.direct == 1 && first != kNone && slots_[first].directory) return converted(first);
    PictureNode whole = converted(top_);
    whole.kind = PictureNode::kScan;
    whole.name = std::move(top.name);
    whole.bytes = top.bytes;
    whole.entries = top.entries;
    whole.marks |= top.marks;
    // The roots' own other piece, against the whole scan's totals.
    if (!whole.children.empty() && whole.children.back().kind == PictureNode::kOther) {
        whole.children.pop_back();
    }
    PictureNode other;
    other.kind = PictureNode::kOther;
    other.bytes = whole.bytes;
    other.entries = whole.entries;
    other.hidden = roots.direct;
    other.file_bytes = whole.file_bytes;
    other.old_bytes = whole.old_bytes;
    for (const PictureNode &root : whole.children) {
        other.bytes = lessOrZero(other.bytes, root.bytes);
        other.entries = lessOrZero(other.entries, root.entries + 1);
        other.hidden = lessOrZero(other.hidden, 1);
        other.file_bytes = lessOrZero(other.file_bytes, root.file_bytes);
        for (std::size_t i = 0; i < other.old_bytes.size(); ++i) {
            other.old_bytes[i] = lessOrZero(other.old_bytes[i], root.old_bytes[i]);
        }
    }
    if (other.hidden > 0) whole.children.push_back(std::move(other));
    return whole;
}

/*
 * Sorts records within a memory budget: add copies each record into an arena with an item holding
 * its prefix, offset and length, and a full batch is sorted and written as a run to a temporary
 * file. finish sorts in memory when nothing spilled, else merges runs fan_in at a time until one
 * Merge can take them all. Calls go add, then finish once, then next.
 */
#include "scandiff/record_sorter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "scandiff/failure.h"

namespace {

// A run holds each record as a 4-byte length (in the machine's order: the
// file never leaves the process) and the record's bytes.
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
constexpr std::size_t kMaxCursorBuffer = 64 * 1024;
constexpr std::size_t kMinCursorBuffer = 4 * 1024;
constexpr std::size_t kMaxFanIn = 64;

// Reads one run of a temporary file record by record, through a buffer.
class RunCursor {
  public:
    // A new cursor holds no record: advance must succeed before record or before is used.
    RunCursor(TempFile &file, RecordSorter::Segment run, std::size_t buffer_size, RecordOrder order)
        : file_(&file), next_(run.begin), end_(run.end), buffer_(buffer_size), order_(order) {}

    // Moves to the next record; false at the end of the run.
    bool advance() {
        // No byte left ends the run cleanly; one to three stray bytes make fill throw.
        if (!fill(kLengthBytes)) return false;
        std::uint32_t length;
        std::memcpy(&length, buffer_.data() + begin_, kLengthBytes);
        if (!fill(kLengthBytes + length)) {
            throw Failure("temporary file: a run ends inside a record");
        }
        // The view points into buffer_, so it lasts only until the next advance moves or resizes
        // the buffer.
        record_ = std::string_view(buffer_.data() + begin_ + kLengthBytes, length);
        prefix_ = order_.prefix(record_);
        begin_ += kLengthBytes + length;
        return true;
    }

    std::string_view record() const { return record_; }

    // Whether this cursor's record comes before other's.
    bool before(const RunCursor &other) const {
        // Unequal prefixes decide alone, so order's prefix must rank records as its less does.
        if (prefix_ != other.prefix_) return prefix_ < other.prefix_;
        return order_.less(record_, other.record_);
    }

  private:
    // Makes need bytes from begin_ on available in the buffer; false when the
    // run has no byte left at all.
    bool fill(std::size_t need) {
        if (filled_ - begin_ >= need) return true;
        if (filled_ == begin_ && next_ == end_) return false;
        // The unread tail moves to the front so the read can use all remaining room.
        std::memmove(buffer_.data(), buffer_.data() + begin_, filled_ - begin_);
        filled_ -= begin_;
        begin_ = 0;
        // A record longer than the buffer grows it to fit; the buffer never shrinks back.
        if (buffer_.size() < need) buffer_.resize(need);
        const std::size_t room = buffer_.size() - filled_;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, end_ - next_));
        file_->readAt(next_, buffer_.data() + filled_, n);
        next_ += n;
        filled_ += n;
        if (filled_ < need) throw Failure("temporary file: a run ends inside a record");
        return true;
    }

    TempFile *file_;
    std::uint64_t next_, end_;  // the part of the run not yet in the buffer
    std::vector<char> buffer_;
    std::size_t begin_ = 0, filled_ = 0;  // unread bytes in the buffer
    RecordOrder order_;
    std::string_view record_;
    std::uint64_t prefix_ = 0;
};

// Writes one record into a run.
void appendRecord(TempFile &file, std::string_view record) {
    // The length is stored in four bytes, so a record must be shorter than 2^32 bytes.
    const auto length = static_cast<std::uint32_t>(record.size());
    char header[kLengthBytes];
    std::memcpy(header, &length, kLengthBytes);
    file.append(std::string_view(header, kLengthBytes));
    file.append(record);
}

}  // namespace

// Merges runs into one ordered sequence, the smallest record on top of a heap.
class RecordSorter::Merge {
  public:
    Merge(TempFile &file, const Segment *runs, std::size_t count, RecordOrder order,
          std::size_t buffer_size) {
        // Reserving the full count keeps cursors_ from reallocating, so the pointers pushed into
        // heap_ stay valid.
        cursors_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            cursors_.emplace_back(file, runs[i], buffer_size, order);
            if (cursors_.back().advance()) heap_.push_back(&cursors_.back());
        }
        // after inverts before, so the standard max-heap keeps the smallest record at the front.
        std::make_heap(heap_.begin(), heap_.end(), after);
    }

    bool next(std::string_view &record) {
        // The cursor that gave the last record is advanced only now, so that record's view stays
        // valid until this call.
        if (current_ != nullptr && current_->advance()) {
            heap_.push_back(current_);
            std::push_heap(heap_.begin(), heap_.end(), after);
        }
        current_ = nullptr;
        if (heap_.empty()) return false;
        std::pop_heap(heap_.begin(), heap_.end(), after);
        current_ = heap_.back();
        heap_.pop_back();
        record = current_->record();
        return true;
    }

  private:
    static bool after(const RunCursor *a, const RunCursor *b) { return b->before(*a); }

    std::vector<RunCursor> cursors_;
    std::vector<RunCursor *> heap_;
    RunCursor *current_ = nullptr;  // gave the last record; advanced on the next call
};

RecordSorter::RecordSorter(RecordOrder order, std::size_t budget, std::size_t typical_size)
    : order_(order), budget_(budget) {
    // Each item is charged one typical record plus its Item, with at least one item so a tiny
    // budget still accepts records.
    max_items_ = std::max<std::size_t>(1, budget / (typical_size + sizeof(Item)));
    // Arena offsets are stored in 32 bits, so the arena limit stays within their range.
    arena_limit_ =
        std::min<std::size_t>(max_items_ * typical_size, std::numeric_limits<std::uint32_t>::max());
}

RecordSorter::~RecordSorter() = default;

void RecordSorter::add(std::string_view record) {
    // A nonempty batch is spilled first; an empty batch takes even a record past the limits,
    // alone.
    if (!items_.empty() &&
        (items_.size() >= max_items_ || arena_.size() + record.size() > arena_limit_)) {
        spill();
    }
    // Reserving touches no page, so a small input costs little.
    if (arena_.capacity() == 0) {
        arena_.reserve(arena_limit_);
        items_.reserve(max_items_);
    }
    const std::size_t offset = arena_.size();
    arena_.insert(arena_.end(), record.begin(), record.end());
    items_.push_back({order_.prefix(record), static_cast<std::uint32_t>(offset),
                      static_cast<std::uint32_t>(record.size())});
}

void RecordSorter::sortItems() {
    const char *arena = arena_.data();
    const RecordOrder order = order_;
    std::sort(items_.begin(), items_.end(), [arena, order](const Item &a, const Item &b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return order.less(std::string_view(arena + a.offset, a.length),
                          std::string_view(arena + b.offset, b.length));
    });
}

void RecordSorter::spill() {
    // Every first-level run goes into one temporary file, made at the first spill.
    if (file_ == nullptr) file_ = std::make_unique<TempFile>();
    sortItems();
    const std::uint64_t begin = file_->size();
    for (const Item &item : items_) {
        appendRecord(*file_, std::string_view(arena_.data() + item.offset, item.length));
    }
    runs_.push_back({begin, file_->size()});
    arena_.clear();
    items_.clear();
}

std::size_t RecordSorter::fanIn() const {
    // A 64 MiB budget gives 1024, clamped to 64 runs, and 1 MiB per run, clamped to 64 KiB; a
    // budget under 128 KiB still merges two runs at a time.
    return std::clamp<std::size_t>(budget_ / kMaxCursorBuffer, 2, kMaxFanIn);
}

std::size_t RecordSorter::cursorBuffer() const {
    return std::clamp<std::size_t>(budget_ / fanIn(), kMinCursorBuffer, kMaxCursorBuffer);
}

void RecordSorter::reduceRuns() {
    const std::size_t fan_in = fanIn();
    // Each pass cuts the run count about fan_in times: 130 runs with fan_in 64 become 3 runs,
    // which the final merge can take.
    while (runs_.size() > fan_in) {
        auto merged_file = std::make_unique<TempFile>();
        std::vector<Segment> merged_runs;
        for (std::size_t first = 0; first < runs_.size(); first += fan_in) {
            const std::size_t count = std::min(fan_in, runs_.size() - first);
            // The merge reads the old file while the new one is written, so file_ is replaced only
            // after the pass.
            Merge merge(*file_, runs_.data() + first, count, order_, cursorBuffer());
            const std::uint64_t begin = merged_file->size();
            std::string_view record;
            while (merge.next(record)) appendRecord(*merged_file, record);
            merged_runs.push_back({begin, merged_file->size()});
        }
        file_ = std::move(merged_file);
        runs_ = std::move(merged_runs);
    }
}

void RecordSorter::finish() {
    // Nothing spilled: the records stay in the arena and next walks the sorted items.
    if (file_ == nullptr) {
        sortItems();
        next_item_ = 0;
        return;
    }
    if (!items_.empty()) spill();
    // Swapping with empty vectors releases their capacity, which clear would keep.
    std::vector<char>().swap(arena_);
    std::vector<Item>().swap(items_);
    reduceRuns();
    merge_ = std::make_unique<Merge>(*file_, runs_.data(), runs_.size(), order_, cursorBuffer());
}

bool RecordSorter::next(std::string_view &record) {
    if (merge_ != nullptr) return merge_->next(record);
    if (next_item_ == items_.size()) return false;
    const Item &item = items_[next_item_++];
    record = std::string_view(arena_.data() + item.offset, item.length);
    return true;
}

std::size_t RecordSorter::memoryHeld() const {
    // Counts reserved capacity, used or not, plus one cursor buffer per run while merging.
    std::size_t held = arena_.capacity() + items_.capacity() * sizeof(Item);
    if (merge_ != nullptr) held += runs_.size() * cursorBuffer();
    return held;
}

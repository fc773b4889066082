// Sorts records (byte strings) in a fixed amount of memory. Records gather in
// memory up to the budget; beyond it each full load is sorted and written to
// a temporary file as a run, and the runs are merged when read back, in
// several passes when there are more than a merge can read at once.
#ifndef SCANDIFF_RECORD_SORTER_H
#define SCANDIFF_RECORD_SORTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scandiff/temp_file.h"

// How records are ordered. The prefix decides whenever two prefixes differ (so
// prefix(a) < prefix(b) must imply a before b); less decides the rest and must
// be a total order, so that the result never depends on where runs were cut.
struct RecordOrder {
    std::uint64_t (*prefix)(std::string_view record);
    bool (*less)(std::string_view a, std::string_view b);
};

class RecordSorter {
  public:
    // typical_size, the expected size of a record, divides the budget between
    // the records and their index.
    RecordSorter(RecordOrder order, std::size_t budget, std::size_t typical_size);
    ~RecordSorter();
    RecordSorter(const RecordSorter &) = delete;
    RecordSorter &operator=(const RecordSorter &) = delete;

    void add(std::string_view record);

    // Ends the input. Records then come back in order through next.
    void finish();

    // The next record, valid until the following call; false after the last.
    bool next(std::string_view &record);

    // Bytes of memory this sorter holds now.
    std::size_t memoryHeld() const;

    // Whether records went to a temporary file.
    bool spilled() const { return file_ != nullptr; }

    struct Segment {
        std::uint64_t begin, end;  // a run's bytes in the file
    };
    class Merge;

  private:
    struct Item {
        std::uint64_t prefix;
        std::uint32_t offset, length;  // the record's bytes in arena_
    };

    void sortItems();
    void spill();
    void reduceRuns();
    std::size_t fanIn() const;
    std::size_t cursorBuffer() const;

    RecordOrder order_;
    std::size_t budget_;
    std::size_t max_items_;
    std::size_t arena_limit_;
    std::vector<char> arena_;
    std::vector<Item> items_;
    std::size_t next_item_ = 0;  // when the records never left memory

    std::unique_ptr<TempFile> file_;
    std::vector<Segment> runs_;
    std::unique_ptr<Merge> merge_;
};

#endif

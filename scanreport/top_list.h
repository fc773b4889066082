// The N largest of a stream of values with their paths, in memory for N.
#ifndef SCANREPORT_TOP_LIST_H
#define SCANREPORT_TOP_LIST_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TopItem {
    std::uint64_t value = 0;
    std::uint64_t other = 0;  // shown beside it, not ranked
    std::string path;
    bool incomplete = false;  // the value is a lower bound
};

class TopList {
  public:
    explicit TopList(std::size_t limit) : limit_(limit) {}

    void offer(std::uint64_t value, std::string_view path, std::uint64_t other = 0,
               bool incomplete = false) {
        if (limit_ == 0) return;
        if (heap_.size() == limit_) {
            if (!ranksBefore(value, path, heap_.front())) return;
            std::pop_heap(heap_.begin(), heap_.end(), order);
            heap_.back() = TopItem{value, other, std::string(path), incomplete};
        } else {
            heap_.push_back(TopItem{value, other, std::string(path), incomplete});
        }
        std::push_heap(heap_.begin(), heap_.end(), order);
    }

    // Largest first; equal values by path.
    std::vector<TopItem> sorted() const {
        std::vector<TopItem> items = heap_;
        std::sort(items.begin(), items.end(), order);
        return items;
    }

  private:
    static bool ranksBefore(std::uint64_t value, std::string_view path, const TopItem &item) {
        return value != item.value ? value > item.value : path < item.path;
    }
    // Keeps the item that ranks last at the front of the heap.
    static bool order(const TopItem &a, const TopItem &b) {
        return ranksBefore(a.value, a.path, b);
    }

    std::size_t limit_;
    std::vector<TopItem> heap_;
};

#endif

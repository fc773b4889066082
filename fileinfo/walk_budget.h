// The walk's two budgets, which together bound what it holds whatever the
// shape of the tree:
//
//   descriptors  from RLIMIT_NOFILE, less what the process holds already and a
//                reserve. Workers open directories only while the walk holds
//                less than half of it, and take a descriptor before they open
//                (so two workers cannot both take the last one). The writer
//                always may: past the budget it gives up an ancestor's
//                descriptor and reopens that directory by its path later.
//   read-ahead   bytes of entries, status and names that workers read and the
//                writer has not taken yet. Past it workers start nothing new
//                and stop reading where they are; the writer never waits for
//                it, so the walk goes on at worst as a walk without workers.
#ifndef FILEINFO_WALK_BUDGET_H
#define FILEINFO_WALK_BUDGET_H

#include <atomic>
#include <cstddef>

#include "fileinfo/walk_node.h"

namespace walk {

class DescriptorBudget {
  public:
    DescriptorBudget();

    std::size_t limit() const { return limit_; }
    std::size_t held() const { return held_.load(std::memory_order_relaxed); }
    // Whether workers may have descriptors at all: a budget this small is the writer's.
    bool sharedWithWorkers() const { return worker_limit_ >= 2; }

    // Takes one for a worker, while the walk holds less than the workers'
    // share; false when it does not.
    bool takeForWorker();
    // Takes one for the writer, or for a descriptor opened already.
    void take() { held_.fetch_add(1, std::memory_order_relaxed); }
    // Gives one back; true when the walk then holds less than the workers'
    // share again, and a worker that waits for one may go on.
    bool give();

  private:
    std::size_t limit_;
    std::size_t worker_limit_;
    std::atomic<std::size_t> held_{0};
};

// Guarded by the pipeline's lock.
class ReadAheadBudget {
  public:
    explicit ReadAheadBudget(std::size_t cap) : cap_(cap) {}

    bool full() const { return held_ >= cap_; }
    std::size_t held() const { return held_; }
    // Counts batch as it is now, after it was made or has grown.
    void charge(Batch &batch);
    // Stops counting batch, which is freed or given away; true when that
    // makes room again where there was none.
    bool refund(Batch &batch);

  private:
    const std::size_t cap_;
    std::size_t held_ = 0;
};

}  // namespace walk

#endif

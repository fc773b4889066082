#include "fileinfo/walk_budget.h"

#include <dirent.h>
#include <sys/resource.h>

namespace walk {

namespace {

// Descriptors the process holds besides standard input, output and error:
// none in treescan, MPI's own in a rank of treescan-mpi.
rlim_t heldDescriptors() {
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) return 0;
    rlim_t held = 0;
    while (const dirent *entry = readdir(fds)) held += entry->d_name[0] != '.';
    closedir(fds);
    // The listing's own descriptor and the three standard streams.
    return held > 4 ? held - 4 : 0;
}

// The descriptors the walk may hold: standard streams, what the process holds
// already and a few spare descriptors stay outside it.
std::size_t descriptorLimit() {
    struct rlimit limit {};
    rlim_t soft = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        soft = limit.rlim_cur;
    }
    const rlim_t reserve = 8 + heldDescriptors();
    return soft > reserve + 2 ? static_cast<std::size_t>(soft - reserve) : 2;
}

}  // namespace

DescriptorBudget::DescriptorBudget() : limit_(descriptorLimit()), worker_limit_(limit_ / 2) {}

bool DescriptorBudget::takeForWorker() {
    std::size_t held = held_.load(std::memory_order_relaxed);
    do {
        if (held >= worker_limit_) return false;
    } while (!held_.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
    return true;
}

bool DescriptorBudget::give() {
    return held_.fetch_sub(1, std::memory_order_relaxed) == worker_limit_;
}

void ReadAheadBudget::charge(Batch &batch) {
    const std::size_t now = batch.bytes();
    held_ = held_ - batch.charged + now;
    batch.charged = now;
}

bool ReadAheadBudget::refund(Batch &batch) {
    const bool was_full = full();
    held_ -= batch.charged;
    batch.charged = 0;
    return was_full && !full();
}

}  // namespace walk

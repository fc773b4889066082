/*
 * Tracks, for each rank, the tasks it walks out of its limit. finished sets heard, and a finished
 * task whose given has not come yet waits in finished_first. When given comes for that task, it
 * erases the task from finished_first instead of adding it.
 */
#include "scanmpi/rank_states.h"

#include <algorithm>

namespace scanmpi {

void RankStates::given(int rank, std::uint64_t task, const std::string &path, bool whole) {
    Rank &r = ranks_[static_cast<std::size_t>(rank)];
    // For example, finished(r, 7) before given(r, 7) leaves 7 in finished_first, and given then
    // takes it out and adds nothing.
    if (r.finished_first.erase(task) != 0) return;
    r.tasks.push_back({task, path, whole});
}

void RankStates::finished(int rank, std::uint64_t task) {
    Rank &r = ranks_[static_cast<std::size_t>(rank)];
    r.heard = true;
    // Task 0 only marks the rank as up.
    if (task == 0) return;
    const auto it = std::find_if(r.tasks.begin(), r.tasks.end(),
                                 [&](const Task &t) { return t.number == task; });
    if (it != r.tasks.end()) {
        r.tasks.erase(it);
    } else {
        r.finished_first.insert(task);
    }
}

bool RankStates::idle(int rank) const {
    const Rank &r = ranks_[static_cast<std::size_t>(rank)];
    return r.heard && r.tasks.size() < at_once_;
}

bool RankStates::busy(int rank) const {
    return !ranks_[static_cast<std::size_t>(rank)].tasks.empty();
}

bool RankStates::walksWhole(int rank) const {
    const Rank &r = ranks_[static_cast<std::size_t>(rank)];
    return std::any_of(r.tasks.begin(), r.tasks.end(), [](const Task &t) { return t.whole; });
}

std::vector<std::string> RankStates::walking(int rank) const {
    std::vector<std::string> paths;
    for (const Task &t : ranks_[static_cast<std::size_t>(rank)].tasks) paths.push_back(t.path);
    return paths;
}

std::vector<int> RankStates::idleRanks() const {
    std::vector<int> found;
    // The loop starts at 1: rank 0 is never listed.
    for (std::size_t r = 1; r < ranks_.size(); ++r) {
        if (idle(static_cast<int>(r))) found.push_back(static_cast<int>(r));
    }
    return found;
}

}  // namespace scanmpi

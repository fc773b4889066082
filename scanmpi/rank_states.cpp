#include "scanmpi/rank_states.h"

namespace scanmpi {

void RankStates::given(int rank, const std::string &path) {
    Rank &r = ranks_[static_cast<std::size_t>(rank)];
    ++r.given;
    if (r.done < r.given) r.path = path;
}

void RankStates::finished(int rank, std::uint64_t done) {
    Rank &r = ranks_[static_cast<std::size_t>(rank)];
    r.heard = true;
    if (done > r.done) r.done = done;
    if (r.done >= r.given) r.path.clear();
}

bool RankStates::idle(int rank) const {
    const Rank &r = ranks_[static_cast<std::size_t>(rank)];
    return r.heard && r.done >= r.given;
}

const std::string &RankStates::walking(int rank) const {
    return ranks_[static_cast<std::size_t>(rank)].path;
}

std::vector<int> RankStates::idleRanks() const {
    std::vector<int> found;
    for (std::size_t r = 1; r < ranks_.size(); ++r) {
        if (idle(static_cast<int>(r))) found.push_back(static_cast<int>(r));
    }
    return found;
}

}  // namespace scanmpi

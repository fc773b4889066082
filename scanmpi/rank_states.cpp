#include "scanmpi/rank_states.h"

namespace scanmpi {

// Keeps the paths of the tasks still walked, the newest.
void RankStates::trim(Rank &r) {
    const std::uint64_t walked = r.done < r.given ? r.given - r.done : 0;
    if (r.paths.size() > walked) {
        r.paths.erase(r.paths.begin(),
                      r.paths.begin() + static_cast<std::ptrdiff_t>(r.paths.size() - walked));
    }
}

void RankStates::given(int rank, const std::string &path) {
    Rank &r = ranks_[static_cast<std::size_t>(rank)];
    ++r.given;
    r.paths.push_back(path);
    trim(r);
}

void RankStates::finished(int rank, std::uint64_t done) {
    Rank &r = ranks_[static_cast<std::size_t>(rank)];
    r.heard = true;
    if (done > r.done) r.done = done;
    trim(r);
}

bool RankStates::idle(int rank) const {
    const Rank &r = ranks_[static_cast<std::size_t>(rank)];
    return r.heard && r.done + at_once_ > r.given;
}

bool RankStates::busy(int rank) const {
    const Rank &r = ranks_[static_cast<std::size_t>(rank)];
    return r.done < r.given;
}

const std::vector<std::string> &RankStates::walking(int rank) const {
    return ranks_[static_cast<std::size_t>(rank)].paths;
}

std::vector<int> RankStates::idleRanks() const {
    std::vector<int> found;
    for (std::size_t r = 1; r < ranks_.size(); ++r) {
        if (idle(static_cast<int>(r))) found.push_back(static_cast<int>(r));
    }
    return found;
}

}  // namespace scanmpi

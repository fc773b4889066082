// What rank 0 knows of each other rank: whether it has a task, and which
// directory it walks. A rank says it is idle with the number of tasks it has
// finished in all, and a rank that hands it a task says so with another
// message: the two may reach rank 0 in either order, and whichever comes
// last must not leave the rank marked busy for good.
#ifndef SCANMPI_RANK_STATES_H
#define SCANMPI_RANK_STATES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scanmpi {

class RankStates {
  public:
    explicit RankStates(std::size_t ranks) : ranks_(ranks) {}

    // A task went to rank, from rank 0 or from another rank; path is its directory.
    void given(int rank, const std::string &path);
    // rank has finished done tasks in all.
    void finished(int rank, std::uint64_t done);
    bool idle(int rank) const;
    // The directory rank walks, "" while it is idle.
    const std::string &walking(int rank) const;
    // Every rank but 0 that has no task, in order.
    std::vector<int> idleRanks() const;

  private:
    struct Rank {
        std::uint64_t given = 0;
        std::uint64_t done = 0;
        bool heard = false;  // it has said it is idle once: it is up
        std::string path;
    };
    std::vector<Rank> ranks_;
};

}  // namespace scanmpi

#endif

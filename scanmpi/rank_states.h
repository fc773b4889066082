// What rank 0 knows of each other rank: the tasks it walks, out of the number
// it may walk at once, their directories, and whether each is a directory
// whole or a run of its entries. A rank says which task it has finished, and
// a rank that hands it a task says so with another message: the two may
// reach rank 0 in either order, and whichever comes last must not leave the
// task counted for good.
#ifndef SCANMPI_RANK_STATES_H
#define SCANMPI_RANK_STATES_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace scanmpi {

class RankStates {
  public:
    RankStates(std::size_t ranks, unsigned tasks_at_once) : ranks_(ranks), at_once_(tasks_at_once) {}

    // task went to rank, from rank 0 or from another rank; path is its
    // directory, whole unless it is a run of its entries.
    void given(int rank, std::uint64_t task, const std::string &path, bool whole);
    // rank is up and has finished task (0: none, it has just started).
    void finished(int rank, std::uint64_t task);
    // Whether rank is up and can take another task.
    bool idle(int rank) const;
    // Whether rank walks a task.
    bool busy(int rank) const;
    // Whether rank walks a directory whole.
    bool walksWhole(int rank) const;
    // The directories rank walks.
    std::vector<std::string> walking(int rank) const;
    // Every rank but 0 that can take another task, in order.
    std::vector<int> idleRanks() const;

  private:
    struct Task {
        std::uint64_t number;
        std::string path;
        bool whole;
    };
    struct Rank {
        bool heard = false;  // it has said it is up
        std::vector<Task> tasks;
        std::set<std::uint64_t> finished_first;  // finished before the word that it was given
    };
    std::vector<Rank> ranks_;
    const unsigned at_once_;
};

}  // namespace scanmpi

#endif

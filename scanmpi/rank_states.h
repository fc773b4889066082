// What rank 0 knows of each other rank: how many tasks it walks, out of the
// number it may walk at once, and which directories. A rank says it has
// finished a task with the number of tasks it has finished in all, and a rank
// that hands it a task says so with another message: the two may reach rank
// 0 in either order, and whichever comes last must not leave the rank marked
// busy for good.
#ifndef SCANMPI_RANK_STATES_H
#define SCANMPI_RANK_STATES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scanmpi {

class RankStates {
  public:
    RankStates(std::size_t ranks, unsigned tasks_at_once) : ranks_(ranks), at_once_(tasks_at_once) {}

    // A task went to rank, from rank 0 or from another rank; path is its directory.
    void given(int rank, const std::string &path);
    // rank has finished done tasks in all.
    void finished(int rank, std::uint64_t done);
    // Whether rank is up and can take another task.
    bool idle(int rank) const;
    // Whether rank walks a task.
    bool busy(int rank) const;
    // The directories rank walks, as far as rank 0 can tell: the last ones
    // given, as many as it has tasks (tasks may end in any order).
    const std::vector<std::string> &walking(int rank) const;
    // Every rank but 0 that can take another task, in order.
    std::vector<int> idleRanks() const;

  private:
    struct Rank {
        std::uint64_t given = 0;
        std::uint64_t done = 0;
        bool heard = false;  // it has said it is idle once: it is up
        std::vector<std::string> paths;
    };
    static void trim(Rank &r);
    std::vector<Rank> ranks_;
    const unsigned at_once_;
};

}  // namespace scanmpi

#endif

// Rank 0 of treescan-mpi: the one writer of the stream, and the one that hands
// out work. Its listing writes through the coordinator: lines and messages go
// to standard output and standard error, and where a part of the walk was
// handed off, the coordinator plays that task's stream from the rank that
// walked it, in its place.
//
// A rank walks up to kTasksAtOnce tasks at once, so that a host whose lookups
// in one directory go one at a time keeps its other request slots busy in
// other directories. A rank with room for a task says so; the coordinator
// gives it a part of rank 0's own walk when the pipeline can spare one, else
// asks another busy rank, the one that said it has the most to spare, to
// hand a part of its tasks on. While the streams that wait to
// be written hold more than a cap, no rank gets new work.
#ifndef SCANMPI_COORDINATOR_H
#define SCANMPI_COORDINATOR_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fileinfo/output_sink.h"
#include "fileinfo/pipeline.h"
#include "scanmpi/link.h"
#include "scanmpi/rank_states.h"
#include "scanmpi/timeline.h"

namespace scanmpi {

class Coordinator final : public OutputSink {
  public:
    // hosts: the host of each rank, for messages. With messages_among_lines,
    // messages go into standard output, in their place among the lines.
    Coordinator(Link &link, std::vector<std::string> hosts, bool messages_among_lines);

    // Starts serving the other ranks from pipeline, the walk of rank 0.
    void start(walk::Pipeline &pipeline);
    // Tells every rank to end with status, once everything sent is written.
    void stop(int status);
    // Tells timeline what is written, and what the ranks say of their requests.
    void keepTimeline(Timeline &timeline) { timeline_ = &timeline; }

    char *reserve(std::size_t n) override;
    void commit(std::size_t n) override;
    void write(std::string_view text) override;
    void message(std::string_view path, std::string_view text) override;
    void handedOff(std::uint64_t task, WalkCounts &counts) override;

  private:
    struct Stream {
        int producer = -1;
        std::deque<std::string> chunks;
    };

    void onMessage(int source, int tag, std::string payload);
    void onChunk(int source, std::string payload);
    void cancel(std::uint64_t task);
    void cancelParts(int producer, std::string_view chunk);
    void sendCredit(int producer, std::uint64_t task, std::size_t bytes);
    void writeMessage(std::string_view line);
    void counted(std::string_view written);
    void dispatch();
    void giveWork(int rank);
    std::vector<std::string> busyOnHostOf(int rank) const;
    std::size_t hostCount() const;
    [[noreturn]] void fatal(int rank, const std::string &why);

    Link &link_;
    const std::vector<std::string> hosts_;
    const bool messages_among_lines_;
    walk::Pipeline *pipeline_ = nullptr;
    Timeline *timeline_ = nullptr;
    char *reserved_ = nullptr;  // where the listing writes its next lines

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::uint64_t, Stream> streams_;
    std::set<std::uint64_t> cancelled_;
    std::size_t waiting_bytes_ = 0;  // in chunks not yet written

    // Only the link's thread touches these.
    RankStates ranks_;
    std::set<int> asked_;  // idle ranks for which another rank was asked to hand work on
    std::vector<std::uint64_t> spare_;
    std::chrono::steady_clock::time_point next_dispatch_;
};

}  // namespace scanmpi

#endif

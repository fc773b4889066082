// A rank of treescan-mpi other than 0: it walks the tasks it is handed,
// kTasksAtOnce at a time, each in a lane of its own (reading threads and a
// stream of its lines to rank 0). While it walks, it hands parts of its tasks
// on to idle ranks when rank 0 asks, and tells rank 0 how much it could
// spare.
#ifndef SCANMPI_SERVICER_H
#define SCANMPI_SERVICER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fileinfo/command_line.h"
#include "fileinfo/handoff.h"
#include "fileinfo/scan_listing.h"
#include "fileinfo/walker.h"
#include "scanmpi/link.h"
#include "scanmpi/task_stream.h"
#include "scanmpi/timeline.h"

namespace scanmpi {

class Servicer {
  public:
    // operands: the command line's operand_count operands, in order.
    // With tell_requests, rank 0 keeps a timeline: it is told of this rank's
    // requests every tenth of a second.
    Servicer(Link &link, const Options &options, unsigned threads, int rank, char **operands,
             std::size_t operand_count, bool tell_requests);

    // Serves until rank 0 says the scan is over; the status to end with.
    int run();

  private:
    // One task at a time, walked into its own stream.
    struct Lane {
        Lane(Link &link, const Options &options, const WalkOptions &walk)
            : stream(link), listing(options.settings, stream), walker(listing, walk) {}
        TaskStream stream;
        ScanListing listing;
        Walker walker;
    };

    void serve(Lane &lane);
    void onMessage(int source, int tag, std::string payload);
    void eachTurn();
    void sendIdle(std::uint64_t finished);
    void tellRequests();
    void walk(Lane &lane, const walk::Handoff &task);
    [[noreturn]] void fatal(const std::string &why);

    Link &link_;
    char **const operands_;
    const std::size_t operand_count_;
    std::vector<std::unique_ptr<Lane>> lanes_;

    std::mutex mutex_;
    std::condition_variable woken_;
    std::deque<walk::Handoff> tasks_;
    bool stopped_ = false;
    int status_ = 0;
    std::uint64_t told_spare_ = 0;
    unsigned turns_ = 0;
    const bool tell_requests_;
    std::chrono::steady_clock::time_point next_told_{};
};

}  // namespace scanmpi

#endif

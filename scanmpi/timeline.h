// treescan-mpi's timeline of its own run, asked for with
// TREESCAN_TIMELINE=SECONDS: where the hosts wait, and where the writer does.
// Rank 0 notes, every SECONDS, how many lines it has written and, for each
// rank, what the rank last told it of its requests (every other rank tells
// it every tenth of a second); at the end it writes a table of them on
// standard error: a row a step, with the requests each rank had in flight on
// average and the entries whose status it read.
#ifndef SCANMPI_TIMELINE_H
#define SCANMPI_TIMELINE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fileinfo/request_meter.h"

namespace scanmpi {

// How often a rank other than 0 tells rank 0 of its requests.
constexpr auto kRequestsEvery = std::chrono::milliseconds(100);

// TREESCAN_TIMELINE: seconds from 0.1 to 3600, in tenths ("0.5", "2"). Sets
// tenths to the tenths of a second a row, 0 when it is unset; false for
// anything else, whose text goes to invalid.
bool readTimeline(unsigned &tenths, std::string &invalid);

class Timeline {
  public:
    // hosts: the host of each rank. Starts noting at once.
    Timeline(std::vector<std::string> hosts, unsigned tenths_a_row);
    ~Timeline();
    Timeline(const Timeline &) = delete;
    Timeline &operator=(const Timeline &) = delete;

    // From the link's thread: rank's totals so far.
    void heard(int rank, const walk::RequestTotals &totals);
    // From the writer's thread: bytes of the stream just written.
    void wrote(std::string_view bytes);
    // Stops noting and writes the table on standard error.
    void report();

  private:
    struct Row {
        double seconds;  // since the start, as measured
        std::uint64_t lines;
        std::vector<walk::RequestTotals> ranks;
    };

    void note();
    void noteRow();
    void stop();
    std::string table() const;

    const std::vector<std::string> hosts_;
    const std::chrono::steady_clock::duration step_;
    const std::chrono::steady_clock::time_point started_;
    std::atomic<std::uint64_t> lines_{0};
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<walk::RequestTotals> heard_;  // guarded
    std::vector<Row> rows_;                   // guarded
    std::thread thread_;
};

}  // namespace scanmpi

#endif

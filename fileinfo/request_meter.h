// How busy a walk keeps the file system, for treescan-mpi's timeline: the
// time its threads spend in requests (opening a directory, reading its
// entries, reading an entry's status), summed over the threads, and the
// entries whose status was read. Off until switched on; off, a request costs
// one relaxed load more.
#ifndef FILEINFO_REQUEST_METER_H
#define FILEINFO_REQUEST_METER_H

#include <chrono>
#include <cstdint>

namespace walk {

struct RequestTotals {
    std::uint64_t busy_ns = 0;  // divided by the time passed: requests in flight on average
    std::uint64_t entries = 0;
};

// Switches the meter on for the rest of the process.
void meterRequests();
RequestTotals requestTotals();

// Times one request, from its construction to its end, while the meter is on.
class MeteredRequest {
  public:
    MeteredRequest();
    ~MeteredRequest();
    MeteredRequest(const MeteredRequest &) = delete;
    MeteredRequest &operator=(const MeteredRequest &) = delete;

  private:
    bool on_;
    std::chrono::steady_clock::time_point start_;
};

// Counts an entry whose status was read (or could not be).
void countEntry();

}  // namespace walk

#endif

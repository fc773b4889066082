// Where a rank other than 0 writes: the lines, messages and hand-off places of
// the task it walks, as records sent to rank 0 in chunks. A task may have at
// most a window of bytes that rank 0 has not written yet; beyond it the walk
// pauses, so that a rank far ahead of the writer waits rather than grows.
#ifndef SCANMPI_TASK_STREAM_H
#define SCANMPI_TASK_STREAM_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "fileinfo/output_sink.h"
#include "scanmpi/link.h"
#include "scanmpi/protocol.h"

namespace scanmpi {

class TaskStream final : public OutputSink {
  public:
    // Bytes of one task's stream that rank 0 may hold unwritten.
    static constexpr std::uint64_t kWindow = 1 << 20;

    explicit TaskStream(Link &link);

    void begin(std::uint64_t task);
    // Tasks whose bytes rank 0 has not all written, and the current one.
    std::size_t tasksHeld();
    // The task is done: what it counted, and everything sent.
    void end(const WalkCounts &counts);

    // From the link's thread: rank 0 has written bytes of task.
    void credit(std::uint64_t task, std::uint64_t bytes);
    // From the link's thread: send what waits at the next line, as rank 0
    // may be waiting for it.
    void urge() { urged_ = true; }

    char *reserve(std::size_t n) override;
    void commit(std::size_t n) override;
    void write(std::string_view text) override;
    void message(std::string_view path, std::string_view text) override;
    void handedOff(std::uint64_t task, WalkCounts &counts) override;

  private:
    void openLines();
    void closeRecord();
    void record(Record kind, std::string_view payload);
    void send();
    void sendIfDue();

    Link &link_;
    std::uint64_t task_ = 0;  // written by the walking thread under the lock
    std::string chunk_;            // the task number, then records
    std::size_t lines_at_ = 0;     // where the open lines record's length goes, or 0
    std::size_t reserved_at_ = 0;  // where reserved room starts
    std::atomic<bool> urged_{false};
    std::mutex mutex_;
    std::condition_variable credited_;
    std::map<std::uint64_t, std::uint64_t> unwritten_;  // bytes sent and not yet written, by task
};

}  // namespace scanmpi

#endif

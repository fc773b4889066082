// A progress line on standard error while a stream is read, only when
// standard error is a terminal: the share of a file read, or the records
// read from a pipe. It updates in place a few times a second.
#ifndef SCANREPORT_PROGRESS_H
#define SCANREPORT_PROGRESS_H

#include <chrono>
#include <cstdint>

class Progress {
  public:
    // input: the descriptor the stream is read from.
    explicit Progress(int input);
    ~Progress();

    void record(std::uint64_t records) {
        if (enabled_ && (records & 0xffff) == 0) show(records);
    }

  private:
    void show(std::uint64_t records);

    int input_;
    bool enabled_;
    std::uint64_t input_size_ = 0;  // 0 when not a regular file
    std::chrono::steady_clock::time_point last_;
    bool shown_ = false;
};

#endif

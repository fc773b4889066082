// Where the listing writes: the stream's lines, the messages that go among
// them, and the places where another process's lines belong.
#ifndef FILEINFO_OUTPUT_SINK_H
#define FILEINFO_OUTPUT_SINK_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// What a part of the walk counted.
struct WalkCounts {
    std::uint64_t files = 0;     // regular files
    std::uint64_t dirs = 0;      // directories
    std::uint64_t other = 0;     // other objects, counted only under -a
    std::uint64_t bytes = 0;     // sum of st_size over the regular files
    std::uint64_t unlisted = 0;  // directories not listed whole

    WalkCounts &operator+=(const WalkCounts &more) {
        files += more.files;
        dirs += more.dirs;
        other += more.other;
        bytes += more.bytes;
        unlisted += more.unlisted;
        return *this;
    }
};

class OutputSink {
  public:
    virtual ~OutputSink() = default;

    // Room for at least n more bytes of lines (n at most kOutputReserveMax);
    // write into it, then hand the count written to commit.
    virtual char *reserve(std::size_t n) = 0;
    virtual void commit(std::size_t n) = 0;
    virtual void write(std::string_view text) = 0;
    // "path: message" for standard error, in its place among the lines.
    virtual void message(std::string_view path, std::string_view text) = 0;
    // Another process lists this part of the walk, task; its lines belong
    // here, and what it counts is added to tally.
    virtual void handedOff(std::uint64_t task, WalkCounts &tally) = 0;
};

// This process's standard output and standard error (output_buffer.h).
OutputSink &standardOutput();

#endif

// Physical lines of a stream, read through one fixed buffer from a descriptor
// or a FILE*.
#ifndef SCANREADER_LINE_SOURCE_H
#define SCANREADER_LINE_SOURCE_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace scanreader {

// Frees what malloc gave: the reader needs no C++ runtime, so C programs link it.
struct FreeMemory {
    void operator()(void *memory) const { std::free(memory); }
};
using Bytes = std::unique_ptr<char[], FreeMemory>;

// What asking for the next line found.
enum class LineStatus {
    kLine,       // a whole line, its line feed removed
    kEnd,        // the stream ended where a line would start
    kNoLineEnd,  // the stream ended inside a line; the line holds its bytes
    kTooLong,    // the line holds more bytes than the limit asked for; the line holds those read
    kReadError,  // read(2) or fread failed; readError() holds the errno
};

class LineSource {
  public:
    // The longest limit that next() accepts: the longest error line (see
    // scan_reader.cpp), above the longest limit a stream may declare.
    static constexpr std::size_t kMaxLimit = 128 * 1024 + 256;

    // Reads file when it is not null, else fd. Neither is closed here.
    LineSource(int fd, std::FILE *file);

    // False when the buffer could not be allocated.
    bool valid() const { return buffer_ != nullptr; }

    // The next line, valid until the following call; limit is at most
    // kMaxLimit. After kNoLineEnd and kTooLong, line holds what was read of
    // it, so that its kind can be told.
    LineStatus next(std::size_t limit, std::string_view &line);

    // Whether any byte follows what has been read: kEnd, kLine (some data) or kReadError.
    LineStatus peekEnd();

    int readError() const { return read_error_; }

  private:
    bool fill();
    long readSome(char *into, std::size_t room);

    int fd_;
    std::FILE *file_;
    Bytes buffer_;
    std::size_t begin_ = 0;    // first byte not yet handed out
    std::size_t scanned_ = 0;  // bytes from begin_ already searched for a line feed
    std::size_t end_ = 0;      // one past the last byte read
    bool at_eof_ = false;      // once seen, the source is never read again
    int read_error_ = 0;
};

}  // namespace scanreader

#endif

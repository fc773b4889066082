// Where the lines of a scan can be read again after the whole scan has gone by:
// in the input itself when it is a regular file, else in a copy that is made
// while the scan is read (a pipe or a terminal cannot be read twice).
#ifndef SCANDIFF_LINE_STORE_H
#define SCANDIFF_LINE_STORE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "scandiff/temp_file.h"

class LineStore {
  public:
    // Lines read back from fd, whose first body line starts at first_line.
    void useInput(int fd, std::uint64_t first_line);
    // Lines copied to a temporary file as they are added.
    void useCopy();

    // Takes the next line of the scan (without its line feed); returns its position.
    std::uint64_t add(std::string_view text);

    // The line at position, length bytes long. An empty result means the bytes
    // there are no longer that line: the input changed since it was read.
    std::string fetch(std::uint64_t position, std::uint32_t length);

  private:
    int fd_ = -1;
    std::uint64_t first_line_ = 0;
    std::unique_ptr<TempFile> copy_;
    std::uint64_t next_ = 0;
};

#endif

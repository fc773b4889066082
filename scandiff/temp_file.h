// A temporary file that no way out of the process can leave behind: it has no
// name from the start (O_TMPFILE), or loses it the moment it is made, in the
// folder TMPDIR names (else /tmp). Data goes in at the end through a buffer
// and comes back from any offset.
#ifndef SCANDIFF_TEMP_FILE_H
#define SCANDIFF_TEMP_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scandiff/file_io.h"

class TempFile {
  public:
    // Throws Failure when the folder does not take a new file.
    TempFile();

    // Appends data; returns the offset where it starts.
    std::uint64_t append(std::string_view data);

    // Reads exactly n bytes at offset (all appended data counts); throws Failure otherwise.
    void readAt(std::uint64_t offset, char *into, std::size_t n);

    // The bytes appended so far.
    std::uint64_t size() const { return written_ + pending_.size(); }

    // The folder temporary files go to.
    static std::string folder();

  private:
    void flush();

    FileDescriptor fd_;
    std::string folder_;
    std::uint64_t written_ = 0;  // bytes in the file itself
    std::vector<char> pending_;  // bytes after them, not yet written
};

#endif

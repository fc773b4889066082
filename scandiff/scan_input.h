// One of the two scans: read to its end through the scan reader, which checks
// every line, into entries sorted by the digest of their paths, with a way to
// read any of its lines again.
#ifndef SCANDIFF_SCAN_INPUT_H
#define SCANDIFF_SCAN_INPUT_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "scandiff/entry.h"
#include "scandiff/file_io.h"
#include "scandiff/line_store.h"
#include "scandiff/record_sorter.h"
#include "scandiff/unlisted.h"

class ScanInput {
  public:
    // name is a file, or "-" for standard input; budget bounds the memory the entries take.
    ScanInput(std::string name, std::size_t budget);

    // Reads the whole scan. Throws Failure "NAME: message" when it cannot be
    // opened or read, or is not a whole, well-formed scan result stream.
    void read();

    const std::string &name() const { return name_; }
    int columns() const { return columns_; }

    // The next entry by digest; false after the last.
    bool nextEntry(Entry &entry);

    // The line of entry, read again; throws Failure when it is no longer there.
    std::string line(const Entry &entry);

    std::size_t memoryHeld() const { return entries_.memoryHeld() + unlisted_.memoryHeld(); }

    // The directories this scan could not list whole or left out on purpose.
    UnlistedDirectories &unlisted() { return unlisted_; }

  private:
    void open();
    void chooseLineStore(off_t start);

    std::string name_;
    FileDescriptor owned_;  // the opened file; standard input is not ours to close
    int fd_ = -1;
    int columns_ = 0;
    LineStore lines_;
    RecordSorter entries_;
    UnlistedDirectories unlisted_;
};

#endif

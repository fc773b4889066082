// An output file of treescan-report that appears whole or not at all. It is
// written to a temporary first: beside its target when that is a regular file
// or a new name, renamed over it once every output is written; else (standard
// output, a device, a FIFO, a socket) an unnamed one under TMPDIR, copied to
// the target then with every write checked, so that nothing goes out before
// the whole scan was read. The target is opened or checked at once, so that a
// bad name fails before a long read.
#ifndef SCANREPORT_OUTPUT_FILE_H
#define SCANREPORT_OUTPUT_FILE_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "scanreport/output_target.h"

class OutputFile {
  public:
    explicit OutputFile(const std::string &name);  // throws ReportFailure; "-": standard output
    ~OutputFile();                                 // removes the temporary unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(std::string_view bytes);
    // Bytes written so far.
    std::uint64_t position() const { return flushed_ + buffer_.size(); }
    // Overwrites bytes written earlier at offset.
    void patch(std::uint64_t offset, std::string_view bytes);
    // Writes everything to the temporary, and a temporary that will replace
    // its target to stable storage: what is left can hardly fail for want of room.
    void finish();
    // Puts the file in place (commitAll does, for every output).
    void commit();
    // Whether commit copies to the target (rather than renaming).
    bool copies() const { return temporary_.empty(); }

  private:
    void createBeside();
    void createUnnamed();
    void openDestination();
    void flush();
    void copyToDestination();
    void renameOverTarget();
    [[noreturn]] void failWrite(int err) const;

    std::string name_;  // as given, for messages
    OutputTarget target_;
    std::string temporary_;  // beside the target; empty when unnamed
    std::string folder_;     // of an unnamed temporary, for messages
    int fd_ = -1;            // the temporary
    int destination_ = -1;   // what an unnamed temporary is copied to
    bool finished_ = false, committed_ = false;
    std::uint64_t flushed_ = 0;
    std::string buffer_;
};

// Finishes every output given (null: none), then puts them in place: first
// those copied to a device, FIFO, socket or standard output, then those
// renamed over their targets, which can hardly fail. A failure before that
// leaves every old output as it was.
void commitAll(std::initializer_list<OutputFile *> outputs);

// Writes all of bytes to fd, going on after short writes; false with errno set.
bool writeAll(int fd, std::string_view bytes);

#endif

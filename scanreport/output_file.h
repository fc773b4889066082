// An output file that appears whole or not at all: it is written to a
// temporary beside its name and renamed over it only when committed, so a
// failed run never leaves a report that looks whole.
#ifndef SCANREPORT_OUTPUT_FILE_H
#define SCANREPORT_OUTPUT_FILE_H

#include <cstdint>
#include <string>
#include <string_view>

class OutputFile {
  public:
    explicit OutputFile(std::string target);  // throws ReportFailure
    ~OutputFile();                            // removes the temporary unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(std::string_view bytes);
    // Bytes written so far.
    std::uint64_t position() const { return flushed_ + buffer_.size(); }
    // Overwrites bytes written earlier at offset.
    void patch(std::uint64_t offset, std::string_view bytes);
    // Writes everything out and puts the file in place.
    void commit();

  private:
    void flush();

    std::string target_, temporary_;
    int fd_ = -1;
    std::uint64_t flushed_ = 0;
    std::string buffer_;
};

// Writes all of bytes to fd, going on after short writes; false with errno set.
bool writeAll(int fd, std::string_view bytes);

#endif

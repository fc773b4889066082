#include "scanreport/read_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "scanreport/progress.h"
#include "scanreport/report_failure.h"

namespace {

using ReaderHandle = std::unique_ptr<ScanReader, decltype(&ScanReaderClose)>;

class InputFile {
  public:
    explicit InputFile(const std::string &name) {
        if (name == "-") return;
        fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) failWithErrno(name, errno);
        owned_ = true;
    }
    ~InputFile() {
        if (owned_) close(fd_);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_ = STDIN_FILENO;
    bool owned_ = false;
};

}  // namespace

void readScan(const std::string &name, ScanTree &tree) {
    const std::string shown = name == "-" ? "standard input" : name;
    InputFile input(name);
    ReaderHandle reader(ScanReaderFromFd(input.fd()), ScanReaderClose);
    if (reader == nullptr) failWithErrno(shown, errno);
    Progress progress(input.fd());
    ScanRecord record;
    std::uint64_t records = 0;
    int result;
    while ((result = ScanReaderNext(reader.get(), &record)) == 1) {
        tree.add(record);
        progress.record(++records);
    }
    if (result < 0) throw ReportFailure(shown + ": " + ScanReaderError(reader.get()));
    tree.finish();
}

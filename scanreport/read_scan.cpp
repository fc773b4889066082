/*
 * Opens a scan stream by name, "-" meaning standard input, and runs the scan reader over it.
 * readScan feeds every record to the tree in order and reports progress. It turns an open or
 * reader failure into a ReportFailure, and calls finish() only after a clean end. newestTimeOfFile
 * makes a separate pass over a regular file only, keeping the latest access, modification or
 * change time of object records.
 */
#include "scanreport/read_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "scanreport/progress.h"
#include "scanreport/report_failure.h"
#include "scanreport/text_forms.h"

namespace {

using ReaderHandle = std::unique_ptr<ScanReader, decltype(&ScanReaderClose)>;

// Closes the descriptor only when it opened it, so standard input is never closed.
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
    const std::string shown = name == "-" ? "standard input" : displayPath(name);
    InputFile input(name);
    ReaderHandle reader(ScanReaderFromFd(input.fd()), ScanReaderClose);
    if (reader == nullptr) failWithErrno(shown, errno);
    Progress progress(input.fd());
    ScanRecord record;
    std::uint64_t records = 0;
    int result;
    // ScanReaderNext returns 1 for each record; any other value ends the loop, and a negative one
    // means a read error.
    while ((result = ScanReaderNext(reader.get(), &record)) == 1) {
        tree.add(record);
        progress.record(++records);
    }
    // The reader's message may quote the stream, which is anybody's bytes.
    if (result < 0) throw ReportFailure(shown + ": " + displayPath(ScanReaderError(reader.get())));
    tree.finish();
}

std::optional<std::int64_t> newestTimeOfFile(const std::string &name) {
    if (name == "-") return std::nullopt;
    // Held in an optional so that the open failure InputFile throws can be caught and turned into
    // no result.
    std::optional<InputFile> opened;
    try {
        opened.emplace(name);
    } catch (const ReportFailure &) {
        return std::nullopt;  // the report's pass says why
    }
    const InputFile &input = *opened;
    struct stat st;
    if (fstat(input.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    ReaderHandle reader(ScanReaderFromFd(input.fd()), ScanReaderClose);
    if (reader == nullptr) return std::nullopt;
    ScanRecord record;
    // INT64_MIN remains only when no object record was read, which then gives no result.
    std::int64_t newest = INT64_MIN;
    int result;
    while ((result = ScanReaderNext(reader.get(), &record)) == 1) {
        if (record.kind != SCAN_RECORD_OBJECT) continue;
        newest = std::max({newest, record.atime, record.mtime, record.ctime});
    }
    if (result < 0 || newest == INT64_MIN) return std::nullopt;
    return newest;
}

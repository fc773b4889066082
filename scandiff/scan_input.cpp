#include "scandiff/scan_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "md5/md5.h"
#include "scandiff/failure.h"
#include "scandiff/layout.h"
#include "scanreader/scan_reader.h"

namespace {

using ReaderHandle = std::unique_ptr<ScanReader, decltype(&ScanReaderClose)>;

// The four header lines are short: the longest is the 13-column line.
constexpr std::size_t kHeaderLimit = 256;
constexpr int kHeaderLines = 4;

// Bytes from offset start of fd to the end of the header block, or 0 when the
// file no longer holds four lines there.
std::uint64_t headerLength(int fd, std::uint64_t start) {
    char head[kHeaderLimit];
    const long long got = readAllAt(fd, head, sizeof head, start);
    int lines = 0;
    for (long long i = 0; i < got; ++i) {
        if (head[i] == '\n' && ++lines == kHeaderLines) return static_cast<std::uint64_t>(i + 1);
    }
    return 0;
}

// The entry of one line whose path is path (its last bytes); the line itself
// goes to lines.
Entry entryOf(const ScanRecord &record, std::string_view path, LineStore &lines) {
    Entry entry = blankEntry();
    if (record.pathid[0] != '\0') {
        MD5StringToDigest(record.pathid, entry.digest);
    } else {
        MD5DigestFromData(path.data(), static_cast<std::uint32_t>(path.size()), entry.digest);
    }
    entry.position = lines.add(std::string_view(record.text, record.text_length));
    entry.atime = record.atime;
    entry.mtime = record.mtime;
    entry.ctime = record.ctime;
    entry.size = record.size;
    entry.owner = record.owner;
    entry.group = record.group;
    entry.linkcount = record.linkcount;
    entry.text_length = static_cast<std::uint32_t>(record.text_length);
    entry.path_length = static_cast<std::uint32_t>(path.size());
    entry.error_number = record.error_number;
    entry.mode = static_cast<std::uint16_t>(record.filetype | record.rights);
    return entry;
}

// Whether line ends in the path whose digest entry holds.
bool endsInPath(const std::string &line, const Entry &entry) {
    if (line.size() != entry.text_length || entry.path_length > line.size()) return false;
    unsigned char digest[16];
    MD5DigestFromData(line.data() + line.size() - entry.path_length, entry.path_length, digest);
    return std::memcmp(digest, entry.digest, sizeof digest) == 0;
}

}  // namespace

// The directories not listed whole get an eighth of the budget: they are
// few in most scans, and spill to temporary files as the entries do.
ScanInput::ScanInput(std::string name, std::size_t budget)
    : name_(std::move(name)),
      entries_(entryOrder(), budget - budget / 8, sizeof(Entry)),
      unlisted_(budget / 8) {}

void ScanInput::open() {
    if (name_ == "-") {
        fd_ = STDIN_FILENO;
        return;
    }
    owned_ = FileDescriptor(::open(name_.c_str(), O_RDONLY | O_CLOEXEC));
    if (owned_.get() < 0) failWithErrno(name_, errno);
    fd_ = owned_.get();
}

// Called with the header read: a regular file is read again in place, from
// the offset where its first body line starts; anything else is copied.
void ScanInput::chooseLineStore(off_t start) {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && start >= 0) {
        const auto begin = static_cast<std::uint64_t>(start);
        const std::uint64_t header = headerLength(fd_, begin);
        if (header == 0) throw Failure("changed while treescan-diff was reading it");
        lines_.useInput(fd_, begin + header);
    } else {
        lines_.useCopy();
    }
}

void ScanInput::read() {
    open();
    // Where a regular file starts must be known before the reader moves on.
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);
    ReaderHandle reader(ScanReaderFromFd(fd_), ScanReaderClose);
    if (reader == nullptr) failWithErrno(name_, errno);
    if (ScanReaderReadHeader(reader.get()) != 0) {
        throw Failure(name_ + ": " + ScanReaderError(reader.get()));
    }
    columns_ = ScanReaderColumns(reader.get());
    try {
        chooseLineStore(start);
        ScanRecord record;
        int status;
        while ((status = ScanReaderNext(reader.get(), &record)) == 1) {
            // A directory left out on purpose is as unknown below as one not listed whole.
            if (record.kind == SCAN_RECORD_LISTING_FAILURE || record.kind == SCAN_RECORD_LEFT_OUT) {
                // The reader names the directory; the line ends in the directory joined with ".".
                const std::string_view text(record.text, record.text_length);
                const std::string_view directory(record.path, record.path_length);
                unlisted_.add(directory, entryOf(record, errorPathOf(text, columns_), lines_));
                continue;
            }
            entries_.add(entryRecord(
                entryOf(record, std::string_view(record.path, record.path_length), lines_)));
        }
        if (status < 0) throw Failure(ScanReaderError(reader.get()));
        entries_.finish();
        unlisted_.finish();
    } catch (const Failure &failure) {
        throw Failure(name_ + ": " + failure.what());
    }
}

bool ScanInput::nextEntry(Entry &entry) {
    std::string_view record;
    if (!entries_.next(record)) return false;
    entry = entryFromRecord(record);
    return true;
}

std::string ScanInput::line(const Entry &entry) {
    std::string text;
    try {
        text = lines_.fetch(entry.position, entry.text_length);
    } catch (const Failure &failure) {
        throw Failure(name_ + ": " + failure.what());
    }
    if (!endsInPath(text, entry)) {
        throw Failure(name_ + ": changed while treescan-diff was reading it");
    }
    return text;
}

#include "fileinfo/continuation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "pathrules/path_rules.h"
#include "scanreader/scan_reader.h"

namespace {

// A directory whose entries the stream lists, as the walk joins them.
struct Listed {
    std::string dir;     // its path, as a listing failure names it
    std::string prefix;  // what the paths of its entries begin with
    bool slash_ended = false;
    std::string name;  // in the directory above; the operand's text for the first
    NameSet names;     // its entries the stream holds
};

// An operand's directory: "d/" lists as d/x and "d//" as d//x, "/" as /x.
Listed operandDirectory(std::string_view operand) {
    Listed listed;
    listed.name = operand;
    if (operand == "/") {
        listed.dir = "/";
        listed.prefix = "/";
        return listed;
    }
    std::string_view dir = operand;
    if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    listed.dir = dir;
    listed.prefix = std::string(dir) + "/";
    listed.slash_ended = !dir.empty() && dir.back() == '/';
    return listed;
}

// The subdirectory name of parent: below the operand d// it is d/x.
Listed subdirectory(const Listed &parent, std::string_view name) {
    Listed listed;
    listed.name = name;
    listed.dir = parent.slash_ended ? parent.dir + std::string(name)
                                    : parent.prefix + std::string(name);
    listed.prefix = listed.dir + "/";
    return listed;
}

// The name of the entry of dir that path is, if it can be one.
std::optional<std::string_view> entryName(const Listed &dir, std::string_view path) {
    if (path.size() <= dir.prefix.size() || path.compare(0, dir.prefix.size(), dir.prefix) != 0) {
        return std::nullopt;
    }
    const std::string_view name = path.substr(dir.prefix.size());
    if (name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
    return name;
}

// What the reader gives of a record, kept past the reader's next call.
struct Record {
    std::string path;
    int kind = SCAN_RECORD_OBJECT;
    std::uint32_t filetype = 0;
    std::uint64_t size = 0;
    std::uint64_t line = 0;
    std::size_t bytes = 0;  // of its text, its final line feed included
};

// Follows the records of a stream through the walk that wrote them: which
// operand, which directories, which of their entries.
class Walkthrough {
  public:
    Walkthrough(const ScanSettings &settings, bool list, bool recurse,
                const std::vector<std::string_view> &operands)
        : settings_(settings), list_(list), recurse_(recurse), operands_(operands) {}

    // False when the walk cannot have written r here.
    bool take(const Record &r) {
        switch (r.kind) {
            case SCAN_RECORD_LISTING_FAILURE:
                return endListing(r.path, true);
            case SCAN_RECORD_LEFT_OUT:  // on purpose: no failure
                return endListing(r.path, false);
            default:
                return place(r);
        }
    }
    ResumePoint point();

    WalkCounts counts;
    bool failed = false;

  private:
    bool place(const Record &r);
    bool addEntry(Listed &dir, std::string_view name, const Record &r);
    bool endListing(std::string_view dir, bool failure);
    bool count(const Record &r);

    const ScanSettings &settings_;
    const bool list_;
    const bool recurse_;
    const std::vector<std::string_view> &operands_;
    std::vector<Listed> open_;        // from the operand's directory down
    std::optional<Listed> entered_;   // a directory just written, whose entries may come next
    std::size_t next_operand_ = 0;
};

bool Walkthrough::place(const Record &r) {
    if (entered_) {
        if (const auto name = entryName(*entered_, r.path)) {
            open_.push_back(std::move(*entered_));
            entered_.reset();
            return addEntry(open_.back(), *name, r);
        }
        entered_.reset();
    }
    // A name comes once a listing: a path met again belongs higher up, or is
    // a later operand's own line (treescan -lr d d/x).
    while (!open_.empty()) {
        const auto name = entryName(open_.back(), r.path);
        if (name && !open_.back().names.contains(*name)) return addEntry(open_.back(), *name, r);
        open_.pop_back();
    }
    if (next_operand_ == operands_.size() || r.path != operands_[next_operand_]) return false;
    ++next_operand_;
    if (r.kind == SCAN_RECORD_ERROR) {
        failed = true;
        return true;
    }
    if (!count(r)) return false;
    if (list_ && S_ISDIR(r.filetype)) entered_ = operandDirectory(r.path);
    return true;
}

bool Walkthrough::addEntry(Listed &dir, std::string_view name, const Record &r) {
    dir.names.add(name);
    if (r.kind == SCAN_RECORD_ERROR) return true;
    if (!count(r)) return false;
    if (recurse_ && S_ISDIR(r.filetype)) entered_ = subdirectory(dir, name);
    return true;
}

// A listing failure ends the listing of dir: the directory just written, or
// one that is open, with those below it. A directory left out on purpose
// ends the same way, as no failure.
bool Walkthrough::endListing(std::string_view dir, bool failure) {
    if (failure) ++counts.unlisted;
    if (entered_ && entered_->dir == dir) {
        entered_.reset();
        failed = failed || (failure && open_.empty());
        return true;
    }
    entered_.reset();
    while (!open_.empty()) {
        const bool ends = open_.back().dir == dir;
        open_.pop_back();
        if (ends) {
            failed = failed || (failure && open_.empty());
            return true;
        }
    }
    return false;
}

// Counts a record line as the listing rule does; false for one the settings
// would not have written.
bool Walkthrough::count(const Record &r) {
    const auto mode = static_cast<mode_t>(r.filetype);
    if (!settings_.show_all && !pathrules::isFileOrDirectory(mode)) return false;
    switch (pathrules::tallyOf(mode)) {
        case pathrules::Tally::kFile:
            ++counts.files;
            counts.bytes += r.size;
            break;
        case pathrules::Tally::kDirectory:
            ++counts.dirs;
            break;
        case pathrules::Tally::kOther:
            ++counts.other;
            break;
    }
    return true;
}

ResumePoint Walkthrough::point() {
    ResumePoint point;
    if (open_.empty() && !entered_) {
        point.operand = next_operand_;
        return point;
    }
    point.operand = next_operand_ - 1;
    for (Listed &dir : open_) point.levels.push_back({std::move(dir.name), std::move(dir.names)});
    if (entered_) point.levels.push_back({std::move(entered_->name), {}});
    return point;
}

Continuation refuse(std::string why) {
    Continuation c;
    c.verdict = Continuation::Verdict::kRefused;
    c.why = std::move(why);
    return c;
}

// What of the header block the file holds: all of it (true), a part of it
// and nothing else, or none (false, keep nothing); anything else is refused.
std::optional<bool> headerOf(int fd, std::string_view header) {
    std::string start(header.size(), '\0');
    std::size_t got = 0;
    while (got < start.size()) {
        const ssize_t n = pread(fd, start.data() + got, start.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (start.compare(0, got, header.substr(0, got)) != 0) return std::nullopt;
    return got == header.size();
}

}  // namespace

Continuation readForContinuing(int fd, const ScanSettings &settings, bool list, bool recurse,
                               const std::vector<std::string_view> &operands) {
    const std::string_view header = ScanListing::header(settings.v2format != 0);
    const std::optional<bool> whole_header = headerOf(fd, header);
    if (!whole_header) {
        return refuse(std::string("it does not begin with the header of a scan ") +
                      (settings.v2format ? "with -g" : "without -g"));
    }
    Continuation c;
    if (!*whole_header) return c;  // cut inside its header: begin again
    if (lseek(fd, 0, SEEK_SET) != 0) return refuse(std::strerror(errno));
    ScanReader *reader = ScanReaderFromFd(fd);
    if (reader == nullptr) return refuse(std::strerror(errno));
    Walkthrough walk(settings, list, recurse, operands);
    off_t end = static_cast<off_t>(header.size());  // of the records taken so far
    c.keep = end;
    std::optional<Record> last;  // returned, and not yet known to be whole
    ScanRecord record;
    int result;
    while ((result = ScanReaderNext(reader, &record)) == 1) {
        if (last) {
            if (!walk.take(*last)) {
                c = refuse("line " + std::to_string(last->line) +
                           ": not a line that a scan of these operands with these options writes");
                break;
            }
            end += static_cast<off_t>(last->bytes);
            c.keep = end;
        }
        last = Record{std::string(record.path, record.path_length), record.kind, record.filetype,
                      record.size, record.line, record.text_length + 1};
    }
    ScanReaderClose(reader);
    if (c.verdict == Continuation::Verdict::kRefused) return c;
    if (result == 0) {
        c.verdict = Continuation::Verdict::kComplete;
        return c;
    }
    c.counts = walk.counts;
    c.failed = walk.failed;
    c.point = walk.point();
    return c;
}

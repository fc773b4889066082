/*
 * Merges two scans, each read in ascending digest order, into diff records in one pass. run()
 * takes whichever side has the smaller digest and reports it as removed or added, unless the other
 * scan's unlisted directories cover its path. Equal digests go to paired(), which compares their
 * columns. After the entries, reportUnlisted() merges both scans' unlisted directories. Every
 * record goes to the RecordSorter and is counted in counts_.
 */
#include "scandiff/compare.h"

#include <cstring>
#include <string>

#include "scandiff/columns.h"
#include "scandiff/diff_record.h"
#include "scandiff/layout.h"

namespace {

// Counts the lines of each path in one scan: entries of one digest arrive
// together, in the scan's order.
class Occurrences {
  public:
    std::uint64_t of(const Entry &entry) {
        // A repeat of the previous digest gets the next number, and a new digest restarts at 0.
        // For example, digests A, A, B give 0, 1, 0.
        if (seen_ && std::memcmp(entry.digest, last_, sizeof last_) == 0) return ++count_;
        std::memcpy(last_, entry.digest, sizeof last_);
        seen_ = true;
        return count_ = 0;
    }

  private:
    bool seen_ = false;
    unsigned char last_[16] = {};
    std::uint64_t count_ = 0;
};

class Comparison {
  public:
    Comparison(ScanInput &old_scan, ScanInput &new_scan, bool with_atime, RecordSorter &result)
        : old_(old_scan), new_(new_scan), with_atime_(with_atime), result_(result) {}

    DiffCounts run();

  private:
    void reportUnlisted();
    bool leftOutAlike(const Entry &in_old, const Entry &in_new);
    void unlisted(const char *scans, ScanInput &scan, const Entry &entry);
    void removed(const Entry &entry, std::uint64_t occurrence, const std::string &line);
    void added(const Entry &entry, std::uint64_t occurrence, const std::string &line);
    void paired(const Entry &old_entry, const Entry &new_entry, std::uint64_t occurrence);

    ScanInput &old_;
    ScanInput &new_;
    bool with_atime_;
    RecordSorter &result_;
    DiffCounts counts_;
};

DiffCounts Comparison::run() {
    Occurrences old_count, new_count;
    Entry old_entry, new_entry;
    bool have_old = old_.nextEntry(old_entry);
    bool have_new = new_.nextEntry(new_entry);
    while (have_old || have_new) {
        // A side that has run out sorts after everything, so the rest of the other side comes out:
        // 1 takes the new entry, -1 the old.
        int order = !have_old ? 1 : !have_new ? -1 : 0;
        // The merge is only correct when each scan is ordered by these 16 digest bytes as memcmp
        // orders them.
        if (order == 0) order = std::memcmp(old_entry.digest, new_entry.digest, 16);
        if (order < 0) {
            const std::uint64_t occurrence = old_count.of(old_entry);
            const std::string line = old_.line(old_entry);
            if (!new_.unlisted().cover(pathOf(line, old_entry))) {
                removed(old_entry, occurrence, line);
            }
            have_old = old_.nextEntry(old_entry);
        } else if (order > 0) {
            const std::uint64_t occurrence = new_count.of(new_entry);
            const std::string line = new_.line(new_entry);
            if (!old_.unlisted().cover(pathOf(line, new_entry))) {
                added(new_entry, occurrence, line);
            }
            have_new = new_.nextEntry(new_entry);
        } else {
            // Both counters must advance, or a later repeat of this digest on one side would get
            // the wrong number.
            new_count.of(new_entry);
            paired(old_entry, new_entry, old_count.of(old_entry));
            have_old = old_.nextEntry(old_entry);
            have_new = new_.nextEntry(new_entry);
        }
    }
    reportUnlisted();
    return counts_;
}

// Each directory that either scan could not list whole or left out, once,
// with the scans that did: "?|old|", "?|new|" or "?|old,new|", and the line
// of new where new has one. One that both left out for the same reason is
// no difference.
void Comparison::reportUnlisted() {
    UnlistedDirectories &in_old = old_.unlisted();
    UnlistedDirectories &in_new = new_.unlisted();
    Unlisted o, n;
    bool have_old = in_old.next(o);
    bool have_new = in_new.next(n);
    while (have_old || have_new) {
        // Both lists are merged by their directory field, so each has to come in ascending order.
        if (!have_new || (have_old && o.directory < n.directory)) {
            unlisted("old", old_, o.line);
            have_old = in_old.next(o);
        } else if (!have_old || n.directory < o.directory) {
            unlisted("new", new_, n.line);
            have_new = in_new.next(n);
        } else {
            if (!leftOutAlike(o.line, n.line)) unlisted("old,new", new_, n.line);
            have_old = in_old.next(o);
            have_new = in_new.next(n);
        }
    }
}

// Whether both lines say that the directory was left out on purpose, for the same reason.
bool Comparison::leftOutAlike(const Entry &in_old, const Entry &in_new) {
    // A nonzero error number means the directory failed rather than being left out on purpose, and
    // that never counts as alike.
    if (in_old.error_number != 0 || in_new.error_number != 0) return false;
    return errorTextOf(old_.line(in_old)) == errorTextOf(new_.line(in_new));
}

void Comparison::unlisted(const char *scans, ScanInput &scan, const Entry &entry) {
    ++counts_.unlisted;
    // The line is put into the new scan's column layout, so every record shares one layout
    // whichever scan it came from.
    const std::string line = inLayout(scan.line(entry), entry, scan.columns(), new_.columns());
    result_.add(diffRecord(std::string("?|") + scans + "|", line, entry.path_length, 0));
}

void Comparison::removed(const Entry &entry, std::uint64_t occurrence, const std::string &line) {
    ++counts_.removed;
    const std::string moved = inLayout(line, entry, old_.columns(), new_.columns());
    result_.add(diffRecord("-||", moved, entry.path_length, occurrence));
}

void Comparison::added(const Entry &entry, std::uint64_t occurrence, const std::string &line) {
    ++counts_.added;
    result_.add(diffRecord("+||", line, entry.path_length, occurrence));
}

// Only lines that differ are read again. Two different paths with one digest
// are told apart here, as the removal of one and the addition of the other.
void Comparison::paired(const Entry &old_entry, const Entry &new_entry, std::uint64_t occurrence) {
    unsigned columns = differingColumns(old_entry, new_entry, with_atime_);
    const bool both_errors = old_entry.isError() && new_entry.isError();
    // Two error lines with no differing column still need a look, because their error texts are
    // only compared below.
    if (columns == 0 && !both_errors) return;
    const std::string old_line = old_.line(old_entry);
    const std::string new_line = new_.line(new_entry);
    // The digests match but the paths do not. This is reported as a removal and an addition that
    // share the occurrence number.
    if (pathOf(old_line, old_entry) != pathOf(new_line, new_entry)) {
        removed(old_entry, occurrence, old_line);
        added(new_entry, occurrence, new_line);
        return;
    }
    // For two error lines differingColumns gives at most kErrno, and a changed error text adds
    // kError.
    if (both_errors && errorTextOf(old_line) != errorTextOf(new_line)) columns |= kError;
    if (columns == 0) return;
    ++counts_.changed;
    const std::string marker = "~|" + columnNames(columns) + "|";
    result_.add(diffRecord(marker, new_line, new_entry.path_length, occurrence));
}

}  // namespace

DiffCounts compareScans(ScanInput &old_scan, ScanInput &new_scan, bool with_atime,
                        RecordSorter &result) {
    // The Comparison is a temporary: its counts come back by value, and the records stay in
    // result.
    return Comparison(old_scan, new_scan, with_atime, result).run();
}

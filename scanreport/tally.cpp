/*
 * Counts a scan in one pass as a TreeVisitor. entry adds each object to the summary and to the
 * per-owner and per-group usage; regular files also go to the largest-files list, the size bins
 * and two age histograms. leave offers each finished directory's subtree totals to two top lists,
 * while listingFailure and leftOut count failures and keep only the first top notes. The age
 * histograms advance to a reference day: once in the constructor when a reference time is set,
 * otherwise each time a newer timestamp appears.
 */
#include "scanreport/tally.h"

#include <algorithm>

namespace {

// The POSIX st_mode file-type values for a directory, a regular file and a symbolic link, compared
// whole against record.filetype.
constexpr std::uint32_t kDirectory = 0040000, kRegular = 0100000, kSymlink = 0120000;

// The histograms keep only as many days as the longest age asked for; no ages gives 0.
std::int64_t longestAge(const std::vector<std::int64_t> &ages) {
    return ages.empty() ? 0 : *std::max_element(ages.begin(), ages.end());
}

std::size_t sizeBin(std::uint64_t size) {
    // Walks down from the top bin to the first floor not above size; floor 0 is 0, so the loop
    // stops there at worst. 5000 bytes passes 1T down to 32K and lands on 1K, bin 3.
    std::size_t bin = kSizeBins - 1;
    while (size < kSizeBinFloors[bin]) --bin;
    return bin;
}

}  // namespace

const std::array<std::uint64_t, kSizeBins> kSizeBinFloors = {
    0,          1,           32,         1ULL << 10,  32ULL << 10,
    1ULL << 20, 32ULL << 20, 1ULL << 30, 32ULL << 30, 1ULL << 40};

Tally::Tally(const TallySettings &settings)
    : settings_(settings),
      by_bytes_(settings.top),
      by_entries_(settings.top),
      largest_files_(settings.top),
      not_modified_(longestAge(settings.ages_days)),
      not_used_(longestAge(settings.ages_days)) {
    if (settings.reference_time) {
        not_modified_.advanceTo(dayOf(*settings.reference_time));
        not_used_.advanceTo(dayOf(*settings.reference_time));
    }
}

std::int64_t Tally::referenceTime() const {
    if (settings_.reference_time) return *settings_.reference_time;
    // INT64_MIN means no timestamp was seen, which is reported as 0.
    return summary_.newest_time == INT64_MIN ? 0 : summary_.newest_time;
}

void Tally::entry(const ScanRecord &record, const Placement &placement) {
    // Roots are counted before the error check, so an error record with no parent also counts as a
    // root.
    if (placement.parent == nullptr) ++summary_.roots;
    if (record.kind == SCAN_RECORD_ERROR) {
        ++summary_.error_lines;
        noteError(record, std::string_view(record.path, record.path_length), false);
        return;
    }
    countObject(record);
}

void Tally::countObject(const ScanRecord &record) {
    // Directories add their own size to bytes, owners and groups, but to none of the link, file or
    // type counts below.
    summary_.bytes += record.size;
    owners_[record.owner].add(record.size);
    groups_[record.group].add(record.size);
    noteTimes(record);
    if (record.filetype == kDirectory) {
        ++summary_.directories;
        return;
    }
    // Example: 1000 bytes with 3 links adds 1000 - 333 = 667 to the bound.
    if (record.linkcount > 1) {
        ++summary_.linked_entries;
        summary_.linked_bytes += record.size;
        // A file of n links counts n times if all are in the scan, so
        // (n - 1) / n of each link's size, rounded up, bounds what is extra.
        summary_.linked_excess_bound += record.size - record.size / record.linkcount;
    }
    if (record.filetype == kRegular) {
        countFile(record);
    } else if (record.filetype == kSymlink) {
        ++summary_.links;
    } else {
        ++summary_.others;
    }
}

void Tally::countFile(const ScanRecord &record) {
    ++summary_.files;
    summary_.file_bytes += record.size;
    largest_files_.offer(record.size, std::string_view(record.path, record.path_length));
    size_bins_[sizeBin(record.size)].add(record.size);
    not_modified_.add(dayOf(record.mtime), record.size);
    // A file read after its last change counts its read time as its last use.
    not_used_.add(dayOf(std::max(record.mtime, record.atime)), record.size);
}

void Tally::noteTimes(const ScanRecord &record) {
    const std::int64_t newest = std::max({record.atime, record.mtime, record.ctime});
    // Times no newer than the newest seen change nothing.
    if (newest <= summary_.newest_time) return;
    summary_.newest_time = newest;
    // With a fixed reference time, the histograms were already advanced in the constructor and
    // stay there.
    if (settings_.reference_time) return;
    not_modified_.advanceTo(dayOf(newest));
    not_used_.advanceTo(dayOf(newest));
}

void Tally::noteError(const ScanRecord &record, std::string_view path, bool listing) {
    note(first_errors_, record, path, listing);
}

void Tally::note(std::vector<ErrorNote> &notes, const ScanRecord &record, std::string_view path,
                 bool listing) const {
    // Keeps the first settings_.top notes and drops later ones; a top of 0 keeps none.
    if (notes.size() >= settings_.top) return;
    notes.push_back(ErrorNote{std::string(path),
                              std::string(record.error_text, record.error_text_length), listing});
}

void Tally::leave(const OpenDirectory &directory) {
    const SubtreeTotals &totals = directory.totals;
    // The same totals are offered twice, keyed once by bytes and once by entries.
    by_bytes_.offer(totals.bytes, directory.path, totals.entries, totals.incomplete);
    by_entries_.offer(totals.entries, directory.path, totals.bytes, totals.incomplete);
}

void Tally::listingFailure(const ScanRecord &record, const OpenDirectory *directory) {
    ++summary_.listing_failures;
    if (directory != nullptr) {
        // When the directory is known, its listed path names the failure in place of the record's
        // own path.
        noteError(record, directory->listed_path, true);
    } else {
        noteError(record, std::string_view(record.path, record.path_length), true);
    }
}

void Tally::leftOut(const ScanRecord &record, const OpenDirectory *directory) {
    ++summary_.left_out;
    note(first_left_out_, record,
         directory != nullptr ? std::string_view(directory->listed_path)
                              : std::string_view(record.path, record.path_length),
         true);
}

// What the reports count, gathered in one pass in memory bounded by N, the
// ages asked for and the number of owners and groups.
#ifndef SCANREPORT_TALLY_H
#define SCANREPORT_TALLY_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanreport/age_buckets.h"
#include "scanreport/scan_tree.h"
#include "scanreport/top_list.h"

struct TallySettings {
    std::size_t top = 20;
    std::vector<std::int64_t> ages_days;         // ascending
    std::optional<std::int64_t> reference_time;  // else the newest time in the scan
};

struct ScanSummary {
    std::uint64_t roots = 0, directories = 0, files = 0, links = 0, others = 0;
    std::uint64_t bytes = 0;       // every object's size, as du --apparent-size counts
    std::uint64_t file_bytes = 0;  // regular files only, as the scanner's trailer counts
    std::uint64_t error_lines = 0, listing_failures = 0;
    std::uint64_t left_out = 0;  // directories left out on purpose, not entered
    std::uint64_t linked_entries = 0, linked_bytes = 0;  // link count above 1, directories aside
    std::uint64_t linked_excess_bound = 0;  // at most this many bytes are counted twice or more
    std::int64_t newest_time = INT64_MIN;
};

struct ErrorNote {
    std::string path;
    std::string message;
    bool listing = false;  // a listing failure, not an lstat failure
};

constexpr std::size_t kSizeBins = 10;
// Lower bounds of the bins: 0, 1, 32, 1K, 32K, 1M, 32M, 1G, 32G, 1T.
extern const std::array<std::uint64_t, kSizeBins> kSizeBinFloors;

class Tally : public TreeVisitor {
  public:
    explicit Tally(const TallySettings &settings);

    void entry(const ScanRecord &record, const Placement &placement) override;
    void leave(const OpenDirectory &directory) override;
    void listingFailure(const ScanRecord &record, const OpenDirectory *directory) override;
    void leftOut(const ScanRecord &record, const OpenDirectory *directory) override;

    const TallySettings &settings() const { return settings_; }
    const ScanSummary &summary() const { return summary_; }
    std::int64_t referenceTime() const;
    const TopList &directoriesByBytes() const { return by_bytes_; }
    const TopList &directoriesByEntries() const { return by_entries_; }
    const TopList &largestFiles() const { return largest_files_; }
    const std::unordered_map<std::uint32_t, Usage> &owners() const { return owners_; }
    const std::unordered_map<std::uint32_t, Usage> &groups() const { return groups_; }
    const std::array<Usage, kSizeBins> &sizeBins() const { return size_bins_; }
    Usage notModified(std::int64_t days) const { return not_modified_.olderThan(days); }
    Usage notUsed(std::int64_t days) const { return not_used_.olderThan(days); }
    const std::vector<ErrorNote> &firstErrors() const { return first_errors_; }
    // The first directories left out, each with its reason as message.
    const std::vector<ErrorNote> &firstLeftOut() const { return first_left_out_; }

  private:
    void countObject(const ScanRecord &record);
    void countFile(const ScanRecord &record);
    void noteTimes(const ScanRecord &record);
    void noteError(const ScanRecord &record, std::string_view path, bool listing);
    void note(std::vector<ErrorNote> &notes, const ScanRecord &record, std::string_view path,
              bool listing) const;

    TallySettings settings_;
    ScanSummary summary_;
    TopList by_bytes_, by_entries_, largest_files_;
    std::unordered_map<std::uint32_t, Usage> owners_, groups_;
    std::array<Usage, kSizeBins> size_bins_{};
    AgeBuckets not_modified_, not_used_;
    std::vector<ErrorNote> first_errors_;
    std::vector<ErrorNote> first_left_out_;
};

#endif

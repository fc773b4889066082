// The scan's settings and totals, and the listing rule that turns what the
// driver and the walker meet into the lines of the scan result stream.
#ifndef FILEINFO_SCAN_LISTING_H
#define FILEINFO_SCAN_LISTING_H

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "fileinfo/output_sink.h"
#include "fileinfo/walk_consumer.h"
#include "pathrules/path_identifier.h"

// Fixed by option parsing.
struct ScanSettings {
    int verbose = 1;   // header, record lines and trailer are written only while set
    int show_all = 0;  // record lines for every type; other objects are counted
    int v2format = 0;  // the 13-column layout with the pathid column
    int hash_id = 0;   // pathid is filled with the MD5 hex string of the path
    // A directory not listed whole, or left out on purpose, also gets an error
    // line, named from inside it.
    int listing_failures = 0;
};

class ScanListing final : public WalkConsumer {
  public:
    explicit ScanListing(const ScanSettings &settings, OutputSink &out = standardOutput())
        : settings_(settings), out_(out) {}

    // The listing rule: writes the record line when it is due, then counts the object.
    void listObject(std::string_view path, const struct stat &st);

    // Writes one record line in the layout v2format selects, with the path
    // identifier when hash_id is set. Returns the number of characters written.
    int printItem(std::string_view path, const struct stat &st);
    // Writes the error line of a path whose lstat failed with err.
    void printError(std::string_view path, int err);
    // Writes an error line with its own message (a column's text, see messageText).
    void printError(std::string_view path, int err, std::string_view message);
    void printHeader();
    // The header block that printHeader writes in a layout.
    static std::string_view header(bool long_layout);
    void printTrailer();

    void entry(std::string_view path, std::string_view name, const struct stat &st) override;
    void entryFailed(std::string_view path, std::string_view name, int err) override;
    void listingFailed(std::string_view path, std::string_view inside, int err) override;
    void notEntered(std::string_view path, std::string_view inside,
                    const NotEntered &reason) override;
    void handedOff(std::uint64_t task) override;

    // What was counted so far, and the counts of a part listed elsewhere.
    WalkCounts counts() const { return {nfiles, ndir, nother, nbytes, unlisted}; }
    void add(const WalkCounts &counted);

    const ScanSettings &settings() const { return settings_; }

    std::uint64_t nfiles = 0;    // regular files seen
    std::uint64_t ndir = 0;      // directories seen
    std::uint64_t nother = 0;    // other objects seen, counted only under show_all
    std::uint64_t nbytes = 0;    // sum of st_size over the regular files seen
    std::uint64_t unlisted = 0;  // directories not listed whole (left out on purpose aside)

  private:
    const ScanSettings settings_;
    OutputSink &out_;
    pathrules::PathIdentifier ids_;
};

#endif

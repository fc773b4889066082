/*
 * Builds each report table from the finished tally as rows of plain display text, leaving escaping
 * and layout to whoever prints them. reportTables fixes the order: the summary, the two directory
 * lists, owners and groups cut to the tally's top count, the largest files, ages, sizes, then
 * errors and left-out directories. Totals that are lower bounds get the + mark. A note under a
 * table explains the mark or says how many rows were cut off.
 */
#include "scanreport/report_tables.h"

#include <algorithm>
#include <cstdio>

#include "scanreport/text_forms.h"

const char *const kLowerBoundMark = "+";

namespace {

constexpr const char *kLowerBoundNote =
    "A + marks a lower bound: a directory below could not be listed whole or was left out.";

// Appends the lower-bound mark when asked: 4096 with lower_bound gives "4096+".
std::string number(std::uint64_t value, bool lower_bound = false) {
    return std::to_string(value) + (lower_bound ? kLowerBoundMark : "");
}

// One decimal place and a percent sign, so 1 of 3 gives "33.3%"; a zero whole gives "-" instead of
// dividing by zero.
std::string percent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

Table summaryTable(const Tally &tally) {
    const ScanSummary &s = tally.summary();
    // Only the first column is left-aligned; count and size are numeric.
    Table table{"summary", "Summary", {{"what", false}, {"count", true}, {"size", true}}, {}, ""};
    // Adds a row with the count in decimal; the size column stays empty unless a size is given.
    const auto row = [&](std::string what, std::uint64_t count, std::string size = "") {
        table.rows.push_back({std::move(what), std::to_string(count), std::move(size)});
    };
    row("roots (operands of the scan)", s.roots);
    row("directories", s.directories);
    row("regular files (bytes: their sizes)", s.files, humanBytes(s.file_bytes));
    row("symbolic links", s.links);
    row("other objects", s.others);
    row("bytes of every object, each link counted", s.bytes, humanBytes(s.bytes));
    row("entries with several hard links (bytes: their sizes)", s.linked_entries,
        humanBytes(s.linked_bytes));
    // The bound's value fills both the count and the size column.
    row("at most counted more than once, in bytes", s.linked_excess_bound,
        humanBytes(s.linked_excess_bound));
    row("paths that could not be read (error lines)", s.error_lines);
    row("directories not listed whole (listing failures)", s.listing_failures);
    row("directories left out on purpose (not entered)", s.left_out);
    // The note says whether the reference time was given or taken from the newest time in the
    // scan.
    table.note =
        "Ages are counted from " + utcTime(tally.referenceTime()) +
        (tally.settings().reference_time ? " (given)." : " (the newest time in the scan).") +
        " The scan has no inode numbers: every hard link is counted, as du -l counts.";
    return table;
}

Table directoryTable(const TopList &list, bool by_bytes) {
    Table table{by_bytes ? "dirs-by-bytes" : "dirs-by-entries",
                by_bytes ? "Directories by bytes (whole subtree)"
                         : "Directories by entries (whole subtree)",
                {},
                {},
                ""};
    // Both orders show the same three values: the bytes order keeps them as built, and the entries
    // order rotates them below.
    if (by_bytes) {
        table.columns = {{"bytes"}, {"size"}, {"entries"}, {"path", false}};
    } else {
        table.columns = {{"entries"}, {"bytes"}, {"size"}, {"path", false}};
    }
    for (const TopItem &item : list.sorted()) {
        // value is the sort key and other the second quantity, so which of them holds bytes
        // depends on the order.
        const std::uint64_t bytes = by_bytes ? item.value : item.other;
        const std::uint64_t entries = by_bytes ? item.other : item.value;
        std::vector<std::string> row = {number(bytes, item.incomplete), humanBytes(bytes),
                                        number(entries, item.incomplete)};
        // Rotating left by two turns bytes, size, entries into entries, bytes, size, matching the
        // entries-order headings.
        if (!by_bytes) std::rotate(row.begin(), row.begin() + 2, row.end());
        row.push_back(displayPath(item.path));
        table.rows.push_back(std::move(row));
        // One marked row is enough to add the note that explains the mark.
        if (item.incomplete) table.note = kLowerBoundNote;
    }
    return table;
}

Table ownershipTable(const std::unordered_map<std::uint32_t, Usage> &usage, std::size_t top,
                     std::uint64_t total_bytes, bool owners) {
    std::vector<std::pair<std::uint32_t, Usage>> sorted(usage.begin(), usage.end());
    // Largest bytes first, with ties broken by the lower id, so that equal totals come out in the
    // same order whatever the hash map's order.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.second.bytes != b.second.bytes ? a.second.bytes > b.second.bytes
                                                : a.first < b.first;
    });
    // Only the first top rows are kept, while the note below still counts every id.
    if (sorted.size() > top) sorted.resize(top);
    Table table{owners ? "owners" : "groups",
                owners ? "Usage by owner" : "Usage by group",
                {{owners ? "uid" : "gid"}, {"entries"}, {"bytes"}, {"size"}, {"share"}},
                {},
                ""};
    // The share is each id's bytes over all bytes of the scan, not over the rows shown: 250 of
    // 1000 bytes gives "25.0%".
    for (const auto &[id, use] : sorted) {
        table.rows.push_back({std::to_string(id), std::to_string(use.entries),
                              std::to_string(use.bytes), humanBytes(use.bytes),
                              percent(use.bytes, total_bytes)});
    }
    table.note = std::to_string(usage.size()) + (owners ? " owners" : " groups") + " in all.";
    return table;
}

Table largestFilesTable(const TopList &list) {
    Table table{"largest-files", "Largest files", {{"bytes"}, {"size"}, {"path", false}}, {}, ""};
    for (const TopItem &item : list.sorted()) {
        table.rows.push_back(
            {std::to_string(item.value), humanBytes(item.value), displayPath(item.path)});
    }
    return table;
}

Table agesTable(const Tally &tally) {
    Table table{"ages",
                "Regular files by age",
                {{"days"},
                 {"files not modified"},
                 {"bytes"},
                 {"size"},
                 {"nor accessed"},
                 {"bytes"},
                 {"size"}},
                {},
                "Not modified (nor accessed) for N days: the last change (or use) is N or more "
                "whole UTC days before the reference day (" +
                    utcTime(tally.referenceTime()).substr(0, 10) + ")."};
    // One row for each configured age threshold, in the order the settings list them.
    for (const std::int64_t days : tally.settings().ages_days) {
        const Usage modified = tally.notModified(days), used = tally.notUsed(days);
        table.rows.push_back({std::to_string(days), std::to_string(modified.entries),
                              std::to_string(modified.bytes), humanBytes(modified.bytes),
                              std::to_string(used.entries), std::to_string(used.bytes),
                              humanBytes(used.bytes)});
    }
    return table;
}

// The bins as Robinhood's reports name their floors.
const char *const kBinFloorNames[kSizeBins] = {"0",     "1 B",    "32 B",  "1 KiB",  "32 KiB",
                                               "1 MiB", "32 MiB", "1 GiB", "32 GiB", "1 TiB"};

Table histogramTable(const Tally &tally) {
    Table table{"sizes",
                "Regular files by size",
                {{"at least"}, {"below"}, {"files"}, {"bytes"}, {"size"}},
                {},
                ""};
    for (std::size_t bin = 0; bin < kSizeBins; ++bin) {
        const Usage &use = tally.sizeBins()[bin];
        // The first bin's upper limit is 1 B and the last has none; each other bin ends where the
        // next begins, so bin 2 runs from 32 B to below 1 KiB.
        const bool last = bin + 1 == kSizeBins;
        table.rows.push_back({kBinFloorNames[bin],
                              bin == 0 ? "1 B"
                              : last   ? ""
                                       : kBinFloorNames[bin + 1],
                              std::to_string(use.entries), std::to_string(use.bytes),
                              humanBytes(use.bytes)});
    }
    return table;
}

Table errorsTable(const Tally &tally) {
    const ScanSummary &s = tally.summary();
    Table table{"errors", "Errors", {{"kind", false}, {"message", false}, {"path", false}}, {}, ""};
    // Lists only the notes the tally kept, each labelled by whether a directory was not listed
    // whole or a path was not read.
    for (const ErrorNote &note : tally.firstErrors()) {
        table.rows.push_back(
            {note.listing ? "not listed whole" : "not read", displayPath(note.message),
             displayPath(note.path)});
    }
    table.note =
        std::to_string(s.error_lines) + " paths could not be read and " +
        std::to_string(s.listing_failures) + " directories not listed whole" +
        (s.error_lines + s.listing_failures > table.rows.size() ? "; the first shown." : ".");
    return table;
}

// What the scan left out on purpose (treescan -x, -E, -X): the directories
// it did not enter, with the reason.
Table leftOutTable(const Tally &tally) {
    const std::uint64_t left_out = tally.summary().left_out;
    Table table{"left-out", "Left out of the scan", {{"reason", false}, {"path", false}}, {}, ""};
    for (const ErrorNote &note : tally.firstLeftOut()) {
        table.rows.push_back({displayPath(note.message), displayPath(note.path)});
    }
    // As in the errors table, the ending changes when more directories were left out than there
    // are rows.
    table.note = std::to_string(left_out) +
                 " directories were left out on purpose and not entered; the totals of the "
                 "directories above them are lower bounds" +
                 (left_out > table.rows.size() ? "; the first shown." : ".");
    return table;
}

}  // namespace

std::vector<Table> reportTables(const Tally &tally) {
    const std::size_t top = tally.settings().top;
    std::vector<Table> tables;
    tables.push_back(summaryTable(tally));
    tables.push_back(directoryTable(tally.directoriesByBytes(), true));
    tables.push_back(directoryTable(tally.directoriesByEntries(), false));
    tables.push_back(ownershipTable(tally.owners(), top, tally.summary().bytes, true));
    tables.push_back(ownershipTable(tally.groups(), top, tally.summary().bytes, false));
    tables.push_back(largestFilesTable(tally.largestFiles()));
    tables.push_back(agesTable(tally));
    tables.push_back(histogramTable(tally));
    tables.push_back(errorsTable(tally));
    tables.push_back(leftOutTable(tally));
    return tables;
}

/*
 * Turns what the walker reports into record lines, error lines and messages on an OutputSink, and
 * keeps the totals that the trailer prints. Each line is formatted directly into room reserved
 * from the sink, sized as kLineOverhead plus the lengths of the path and message, and then
 * committed at the exact length written. Counts from parts that another process listed come in
 * through handedOff and add, so the trailer covers the whole scan.
 */
#include "fileinfo/scan_listing.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "fileinfo/scan_output.h"
#include "pathrules/path_rules.h"

namespace {

constexpr std::string_view kLongHeader =
    "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
    "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|path\n";
constexpr std::string_view kShortHeader =
    "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
    "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path\n";

}  // namespace

void ScanListing::listObject(std::string_view path, const struct stat &st) {
    // Files and directories get a line whenever verbose is set; other types get one only under
    // show_all. Counting below runs even when verbose is 0.
    if (settings_.verbose && (settings_.show_all || pathrules::isFileOrDirectory(st.st_mode))) {
        printItem(path, st);
    }
    switch (pathrules::tallyOf(st.st_mode)) {
        case pathrules::Tally::kFile:
            ++nfiles;
            nbytes += static_cast<std::uint64_t>(st.st_size);
            break;
        case pathrules::Tally::kDirectory:
            ++ndir;
            break;
        case pathrules::Tally::kOther:
            // Other objects are counted only when they could also get a line, so nother stays 0
            // without show_all.
            if (settings_.show_all) ++nother;
            break;
    }
}

int ScanListing::printItem(std::string_view path, const struct stat &st) {
    // Zero-filled, so pathid reads as empty unless both v2format and hash_id are set, and the long
    // layout's pathid column is then empty.
    char pathid[MD5_HEX_LENGTH + 1] = {};
    if (settings_.v2format && settings_.hash_id) ids_.identify(path.data(), path.size(), pathid);
    // Reserves room for the longest possible line but commits only the len that formatRecord
    // wrote.
    char *out = out_.reserve(kLineOverhead + path.size());
    const std::size_t len = formatRecord(out, path, st, settings_.v2format != 0, pathid);
    out_.commit(len);
    return static_cast<int>(len);
}

void ScanListing::printError(std::string_view path, int err) {
    printError(path, err, std::strerror(err));
}

void ScanListing::printError(std::string_view path, int err, std::string_view message) {
    char *out = out_.reserve(kLineOverhead + message.size() + path.size());
    out_.commit(formatError(out, path, err, message, settings_.v2format != 0));
}

std::string_view ScanListing::header(bool long_layout) {
    return long_layout ? kLongHeader : kShortHeader;
}

void ScanListing::printHeader() {
    out_.write(header(settings_.v2format != 0));
}

void ScanListing::printTrailer() {
    out_.write("@files|dir|other|bytes\n");
    // Four totals of at most 20 digits each, plus three separators and a newline, need 84 bytes.
    // For example, 3 files, 1 directory, 0 others and 512 bytes give "3|1|0|512\n".
    char line[4 * 24];
    char *p = line;
    for (std::uint64_t total : {nfiles, ndir, nother, nbytes}) {
        // A separator goes before every total except the first.
        if (p != line) *p++ = '|';
        p = std::to_chars(p, p + 24, total).ptr;
    }
    *p++ = '\n';
    out_.write({line, static_cast<std::size_t>(p - line)});
}

void ScanListing::entry(std::string_view path, std::string_view, const struct stat &st) {
    listObject(path, st);
}

void ScanListing::entryFailed(std::string_view path, std::string_view, int err) {
    printError(path, err);
}

void ScanListing::listingFailed(std::string_view path, std::string_view inside, int err) {
    // Always counted as not listed whole and reported as a message; the error line named from
    // inside comes only under listing_failures.
    ++unlisted;
    out_.message(path, std::strerror(err));
    if (settings_.listing_failures) printError(inside, err);
}

// A directory left out on purpose is said in the stream (under -e) but is
// no failure: errno 0 and the reason. One that could not be entered counts
// as not listed whole, and says why, as a listing failure does.
void ScanListing::notEntered(std::string_view path, std::string_view inside,
                             const NotEntered &reason) {
    using Why = NotEntered::Why;
    const bool lines = settings_.listing_failures != 0;
    switch (reason.why) {
        case Why::kOtherFileSystem:
            // errno 0 marks a directory left out on purpose, so it is not counted in unlisted.
            if (lines) printError(inside, 0, "excluded: other file system");
            return;
        case Why::kPattern:
            // The pattern goes through messageText so that a '|' or a line break in it cannot
            // split the columns or the line.
            if (lines) printError(inside, 0, "excluded: pattern " + messageText(reason.detail));
            return;
        case Why::kPathLimit:
            // The directory's own error line says it; standard error stays as it was.
            ++unlisted;
            if (lines) printError(inside, ENAMETOOLONG);
            return;
        case Why::kLoop: {
            const std::string message =
                "file system loop: same directory as " + std::string(reason.detail);
            ++unlisted;
            out_.message(path, message);
            // The message goes to the sink unescaped but is escaped for the error line's message
            // column.
            if (lines) printError(inside, ELOOP, messageText(message));
            return;
        }
    }
}

void ScanListing::handedOff(std::uint64_t task) {
    // The counts that out_.handedOff leaves in counted are merged into the totals.
    WalkCounts counted;
    out_.handedOff(task, counted);
    add(counted);
}

void ScanListing::add(const WalkCounts &counted) {
    nfiles += counted.files;
    ndir += counted.dirs;
    nother += counted.other;
    nbytes += counted.bytes;
    unlisted += counted.unlisted;
}

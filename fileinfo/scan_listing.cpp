#include "fileinfo/scan_listing.h"

#include <charconv>
#include <cstring>
#include <string>

#include "fileinfo/output_buffer.h"
#include "fileinfo/scan_output.h"
#include "pathrules/path_rules.h"

namespace {

constexpr std::string_view kLongColumns =
    "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|path\n";
constexpr std::string_view kShortColumns =
    "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path\n";

}  // namespace

void ScanListing::listObject(std::string_view path, const struct stat &st) {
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
            if (settings_.show_all) ++nother;
            break;
    }
}

int ScanListing::printItem(std::string_view path, const struct stat &st) {
    char pathid[MD5_HEX_LENGTH + 1] = {};
    if (settings_.v2format && settings_.hash_id) ids_.identify(path.data(), path.size(), pathid);
    char *out = outReserve(kLineOverhead + path.size());
    const std::size_t len = formatRecord(out, path, st, settings_.v2format != 0, pathid);
    outCommit(len);
    return static_cast<int>(len);
}

void ScanListing::printError(std::string_view path, int err) {
    const char *message = std::strerror(err);
    const std::size_t message_len = std::strlen(message);
    char *out = outReserve(kLineOverhead + message_len + path.size());
    outCommit(formatError(out, path, err, {message, message_len}, settings_.v2format != 0));
}

void ScanListing::printHeader() {
    outWrite("@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n");
    outWrite(settings_.v2format ? kLongColumns : kShortColumns);
}

void ScanListing::printTrailer() {
    outWrite("@files|dir|other|bytes\n");
    char line[4 * 24];
    char *p = line;
    for (std::uint64_t total : {nfiles, ndir, nother, nbytes}) {
        if (p != line) *p++ = '|';
        p = std::to_chars(p, p + 24, total).ptr;
    }
    *p++ = '\n';
    outWrite({line, static_cast<std::size_t>(p - line)});
}

void ScanListing::entry(std::string_view path, std::string_view, const struct stat &st) {
    listObject(path, st);
}

void ScanListing::entryFailed(std::string_view path, std::string_view, int err) {
    printError(path, err);
}

void ScanListing::listingFailed(std::string_view path, std::string_view inside, int err) {
    ++unlisted;
    reportError(path, err);
    if (settings_.listing_failures) printError(inside, err);
}

void ScanListing::loopRefused(std::string_view path, std::string_view ancestor) {
    reportError(path, "file system loop: same directory as " + std::string(ancestor));
}

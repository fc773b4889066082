// The lines of the scan result stream: header block, record lines, error
// lines and statistics trailer.
#ifndef FILEINFO_SCAN_OUTPUT_H
#define FILEINFO_SCAN_OUTPUT_H

#include <sys/stat.h>

#include <cstddef>
#include <string_view>

// A record or error line never needs more than this plus its path.
constexpr std::size_t kLineOverhead = 256;

// Formats one record line into out (kLineOverhead + path.size() bytes of room)
// and returns its length. pathid is written between error and path in the
// long layout; an empty pathid leaves that column empty.
std::size_t formatRecord(char *out, std::string_view path, const struct stat &st, bool long_layout,
                         std::string_view pathid);

// Formats one error line: type 0, eight empty fields, errno, message, path.
std::size_t formatError(char *out, std::string_view path, int err, std::string_view message,
                        bool long_layout);

// Writes one record line in the layout that v2format selects, with the path
// identifier when hash_id is set. Returns the number of characters written.
int printItem(std::string_view path, const struct stat &st);

// Writes the error line of a path whose lstat failed with err.
void printError(std::string_view path, int err);

void printHeader();
void printTrailer();

#endif

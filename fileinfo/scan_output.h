// The record and error lines of the scan result stream.
#ifndef FILEINFO_SCAN_OUTPUT_H
#define FILEINFO_SCAN_OUTPUT_H

#include <sys/stat.h>

#include <cstddef>
#include <string>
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

// text made fit for the message column of an error line, which ends at the
// next '|' and must stay one line: '|', the backslash, line breaks and every
// other control byte are written as \xHH (lower case); other bytes are kept.
std::string messageText(std::string_view text);

#endif

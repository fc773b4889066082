// How paths and numbers are shown: paths are raw bytes that may hold line
// breaks, '|', invalid UTF-8 or markup, and each output has its own escaping.
#ifndef SCANREPORT_TEXT_FORMS_H
#define SCANREPORT_TEXT_FORMS_H

#include <cstdint>
#include <string>
#include <string_view>

// The path on one line: valid UTF-8 and printable ASCII as they are, a
// backslash doubled, \n, \t and \xNN for control bytes and bytes that are not
// valid UTF-8, so that two different paths never look the same.
std::string displayPath(std::string_view path);

// Text for HTML element content or attribute values: & < > " ' escaped.
std::string htmlEscape(std::string_view text);

// A JSON string with its quotes, as ncdu writes names: " and \ and control
// bytes escaped, every other byte unchanged (also bytes that are not UTF-8).
std::string jsonString(std::string_view bytes);

// 1234567 -> "1.2 MiB"; below 1024 "N B".
std::string humanBytes(std::uint64_t bytes);

// 1234567 -> "1,234,567".
std::string groupedNumber(std::uint64_t number);

// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS UTC".
std::string utcTime(std::int64_t seconds);

#endif

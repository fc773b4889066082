// How paths and numbers are shown: paths are raw bytes that may hold line
// breaks, '|', invalid UTF-8 or markup, and each output has its own escaping.
#ifndef SCANREPORT_TEXT_FORMS_H
#define SCANREPORT_TEXT_FORMS_H

#include <cstdint>
#include <string>
#include <string_view>

// The path on one line: valid UTF-8 and printable ASCII as they are, a
// backslash doubled, \n, \t and \xNN for control bytes and bytes that are not
// valid UTF-8, \uNNNN for the characters that would hide or turn text around
// (C1 controls, U+2028, U+2029, bidirectional marks, embeddings, overrides and
// isolates), so that two different paths never look the same and none can
// act on a terminal or a page. Every text of a scan is shown this way.
std::string displayPath(std::string_view path);

// The start of text (valid UTF-8, as displayPath makes it) that a label of
// room pixels holds, whole characters followed by an ellipsis; all of it
// when it fits, "" when not even one character does.
std::string fittedLabel(std::string_view text, double room);

// A JSON string for a script element: quotes, backslashes and controls
// escaped, and < > & U+2028 U+2029 as \u escapes, so that no text can end the
// element, open a comment in it or break a line of script.
std::string scriptJsonString(std::string_view text);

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

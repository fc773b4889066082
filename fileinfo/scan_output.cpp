/*
 * Formats the lines of the scan result stream into buffers the caller provides, and escapes text
 * for the message column. A record line holds type, rights, owner, group, link count, the three
 * times and the size, then empty errno and error columns, the pathid in the long layout, and the
 * path. An error line keeps that column order with only errno, message and path filled.
 */
#include "fileinfo/scan_output.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "pathrules/path_rules.h"

namespace {

// Each writer appends at p and returns the new end; the caller guarantees room.
char *putText(char *p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

template <typename Unsigned>
char *putDecimal(char *p, Unsigned v) {
    // 24 bytes holds any 64-bit unsigned value, which has at most 20 digits.
    return std::to_chars(p, p + 24, v).ptr;
}

// Times are written as the signed seconds widened to 64 bits, then read as
// unsigned: one second before 1970 is 18446744073709551615.
char *putSeconds(char *p, time_t seconds) {
    return putDecimal(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(seconds)));
}

}  // namespace

std::size_t formatRecord(char *out, std::string_view path, const struct stat &st, bool long_layout,
                         std::string_view pathid) {
    char *p = out;
    // Only the S_IFMT bits are kept; a regular file, S_IFREG, prints as 32768.
    p = putDecimal(p, static_cast<unsigned>(st.st_mode & S_IFMT));
    *p++ = '|';
    p = pathrules::putRights(p, st.st_mode);
    *p++ = '|';
    p = putDecimal(p, static_cast<unsigned>(st.st_uid));
    *p++ = '|';
    p = putDecimal(p, static_cast<unsigned>(st.st_gid));
    *p++ = '|';
    p = putDecimal(p, static_cast<std::uint32_t>(st.st_nlink));
    *p++ = '|';
    p = putSeconds(p, st.st_atim.tv_sec);
    *p++ = '|';
    p = putSeconds(p, st.st_mtim.tv_sec);
    *p++ = '|';
    p = putSeconds(p, st.st_ctim.tv_sec);
    *p++ = '|';
    p = putDecimal(p, static_cast<std::uint64_t>(st.st_size));
    // Ends the size column and leaves errno and error empty in a record line.
    p = putText(p, "|||");
    if (long_layout) {
        p = putText(p, pathid);
        *p++ = '|';
    }
    p = putText(p, path);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::size_t formatError(char *out, std::string_view path, int err, std::string_view message,
                        bool long_layout) {
    // Type 0, then the separators that close the eight empty columns from rights through size. 12
    // bytes covers any 32-bit int with its sign.
    char *p = putText(out, "0|||||||||");
    p = std::to_chars(p, p + 12, err).ptr;
    *p++ = '|';
    p = putText(p, message);
    // The long layout adds an empty pathid column before the path.
    p = putText(p, long_layout ? "||" : "|");
    p = putText(p, path);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::string messageText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Only a lower bound: each escaped byte grows to four characters.
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // For example, "a|b" becomes "a\x7cb", and a newline becomes "\x0a".
        if (byte < 0x20 || byte == 0x7f || c == '|' || c == '\\') {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

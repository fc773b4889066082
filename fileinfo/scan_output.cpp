#include "fileinfo/scan_output.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "fileinfo/output_buffer.h"
#include "fileinfo/scan_state.h"
#include "fileinfo/path_digest.h"

namespace {

constexpr std::string_view kLongColumns =
    "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|path\n";
constexpr std::string_view kShortColumns =
    "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path\n";

// Each writer appends at p and returns the new end; the caller guarantees room.
char *putText(char *p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

template <typename Unsigned>
char *putDecimal(char *p, Unsigned v) {
    return std::to_chars(p, p + 24, v).ptr;
}

// "%04o": octal, zero-filled to at least four digits.
char *putRights(char *p, unsigned v) {
    char digits[12];
    const char *end = std::to_chars(digits, digits + sizeof digits, v, 8).ptr;
    const auto len = static_cast<std::size_t>(end - digits);
    for (std::size_t i = len; i < 4; ++i) *p++ = '0';
    return putText(p, {digits, len});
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
    p = putDecimal(p, static_cast<unsigned>(st.st_mode & S_IFMT));
    *p++ = '|';
    p = putRights(p, static_cast<unsigned>(st.st_mode & ~static_cast<mode_t>(S_IFMT)));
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
    char *p = putText(out, "0|||||||||");
    p = std::to_chars(p, p + 12, err).ptr;
    *p++ = '|';
    p = putText(p, message);
    p = putText(p, long_layout ? "||" : "|");
    p = putText(p, path);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

int printItem(std::string_view path, const struct stat &st) {
    char pathid[MD5_HEX_LENGTH + 1] = {};
    if (v2format && hash_id) {
        pathDigest(path, pathid);
    }
    char *out = outReserve(kLineOverhead + path.size());
    const std::size_t len = formatRecord(out, path, st, v2format != 0, pathid);
    outCommit(len);
    return static_cast<int>(len);
}

void printError(std::string_view path, int err) {
    const char *message = std::strerror(err);
    const std::size_t message_len = std::strlen(message);
    char *out = outReserve(kLineOverhead + message_len + path.size());
    outCommit(formatError(out, path, err, {message, message_len}, v2format != 0));
}

void printHeader() {
    outWrite("@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n");
    outWrite(v2format ? kLongColumns : kShortColumns);
}

void printTrailer() {
    outWrite("@files|dir|other|bytes\n");
    char line[4 * 24];
    char *p = line;
    for (std::uint64_t total : {nfiles, ndir, nother, nbytes}) {
        if (p != line) *p++ = '|';
        p = putDecimal(p, total);
    }
    *p++ = '\n';
    outWrite({line, static_cast<std::size_t>(p - line)});
}

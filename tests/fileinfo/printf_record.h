// A record line as printf writes it with the documented formats: the oracle
// for the scanner's hand-written formatter.
#ifndef TESTS_FILEINFO_PRINTF_RECORD_H
#define TESTS_FILEINFO_PRINTF_RECORD_H

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

inline std::string printfRecord(const std::string &path, const struct stat &st, bool long_layout,
                                const std::string &pathid) {
    // 512 bytes beyond the path leave room for nine numeric fields, the bars and a pathid;
    // snprintf shortens the line rather than writing past the buffer.
    std::vector<char> line(path.size() + 512);
    // Seconds go through long long and then unsigned, so a negative time prints as its
    // two's-complement value: with a 64-bit type, -1 prints as 18446744073709551615.
    const auto seconds = [](time_t t) {
        return static_cast<unsigned long long>(static_cast<long long>(t));
    };
    // The type keeps the file-type bits and prints in decimal (a regular file, 0x8000, prints
    // 32768), and the rights keep every other bit and print as at least four octal digits (0644
    // prints "0644").
    const unsigned type = st.st_mode & 0xF000;
    const unsigned rights = st.st_mode & ~0xF000u;
    const auto links = static_cast<unsigned>(st.st_nlink);
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (long_layout) {
        // Fields run type, rights, uid, gid, links, atime, mtime, ctime and size, then an empty
        // errno and error, then the pathid and the path.
        std::snprintf(line.data(), line.size(), "%u|%04o|%u|%u|%u|%llu|%llu|%llu|%llu|||%s|%s\n",
                      type, rights, st.st_uid, st.st_gid, links, seconds(st.st_atim.tv_sec),
                      seconds(st.st_mtim.tv_sec), seconds(st.st_ctim.tv_sec), size, pathid.c_str(),
                      path.c_str());
    } else {
        // The short layout is the same without the pathid field.
        std::snprintf(line.data(), line.size(), "%u|%04o|%u|%u|%u|%llu|%llu|%llu|%llu|||%s\n", type,
                      rights, st.st_uid, st.st_gid, links, seconds(st.st_atim.tv_sec),
                      seconds(st.st_mtim.tv_sec), seconds(st.st_ctim.tv_sec), size, path.c_str());
    }
    // The result ends at the terminator that snprintf wrote.
    return line.data();
}

#endif

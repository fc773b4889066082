// An independent, deliberately plain model of what treescan writes: paths
// are joined as strings, read with lstat, opendir and readdir, and formatted
// with printf. Tests compare the program's exact bytes with it.
#ifndef TESTS_FILEINFO_REFERENCE_SCAN_H
#define TESTS_FILEINFO_REFERENCE_SCAN_H

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct Options {
    bool all = false;           // -a
    bool ids = false;           // -g
    bool list = false;          // -l
    bool recurse = false;       // -r
    bool quiet = false;         // -q
    bool unlisted = false;      // -e
    bool unprivileged = false;  // compute as the unprivileged test user
    bool one_fs = false;        // -x
    std::vector<std::string> patterns;  // -E, each in order
};

struct Scan {
    std::string out;
    std::string err;
    int status = 0;
};

Scan scan(const std::vector<std::string> &operands, const Options &options);

std::string header(bool ids);
std::string trailer(unsigned long long files, unsigned long long dirs, unsigned long long other,
                    unsigned long long bytes);
std::string record(const std::string &path, const struct stat &st, bool ids);
std::string record(const std::string &path, bool ids);  // from lstat of path
std::string error(const std::string &path, int err, bool ids);
std::string md5Hex(std::string_view data);

}  // namespace reference

#endif

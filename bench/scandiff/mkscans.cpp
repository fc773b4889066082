// scandiff_mkscans DIR ENTRIES: writes DIR/old.scan and DIR/new.scan, two
// 13-column scans of one synthetic tree with true MD5 pathids and true totals.
// NEW differs from OLD in about 1% of the entries: a third removed, a third
// grown (size, mtime, ctime), a third of new files added next to others.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "md5/md5.h"

namespace {

constexpr unsigned kPerDir = 100;  // a directory, then 99 files in it
constexpr std::int64_t kTime = 1780000000;

// The same pseudo-random value for i in every run.
std::uint64_t mix(std::uint64_t i) {
    i += 0x9e3779b97f4a7c15ULL;
    i = (i ^ (i >> 30)) * 0xbf58476d1ce4e5b9ULL;
    i = (i ^ (i >> 27)) * 0x94d049bb133111ebULL;
    return i ^ (i >> 31);
}

struct Totals {
    std::uint64_t files = 0, dirs = 0, bytes = 0;
};

// One scan being written, with its totals.
class Scan {
  public:
    explicit Scan(const std::string &path) : file_(std::fopen(path.c_str(), "w")) {
        if (file_ == nullptr) {
            std::perror(path.c_str());
            std::exit(1);
        }
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
        std::fputs(
            "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
            "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|"
            "pathid|path\n",
            file_);
    }

    void record(bool dir, const std::string &path, std::uint64_t size, std::int64_t mtime) {
        char pathid[MD5_HEX_LENGTH + 1];
        MD5FromData(path.data(), static_cast<std::uint32_t>(path.size()), pathid, MD5_HEX_LENGTH);
        std::fprintf(file_,
                     "%u|%s|1000|1000|%u|%" PRId64 "|%" PRId64 "|%" PRId64 "|%" PRIu64 "|||%s|%s\n",
                     dir ? 16384u : 32768u, dir ? "0755" : "0644", dir ? 2u : 1u, kTime, mtime,
                     mtime, size, pathid, path.c_str());
        if (dir) {
            ++totals_.dirs;
        } else {
            ++totals_.files;
            totals_.bytes += size;
        }
    }

    void close() {
        std::fprintf(file_, "@files|dir|other|bytes\n%" PRIu64 "|%" PRIu64 "|0|%" PRIu64 "\n",
                     totals_.files, totals_.dirs, totals_.bytes);
        if (std::fclose(file_) != 0) {
            std::perror("fclose");
            std::exit(1);
        }
    }

  private:
    std::FILE *file_;
    Totals totals_;
};

std::string dirPath(std::uint64_t i) {
    char text[64];
    std::snprintf(text, sizeof text, "/srv/archive/projects/p%04" PRIu64 "/d%06" PRIu64,
                  i / kPerDir / 1000, i / kPerDir);
    return text;
}

std::string filePath(std::uint64_t i, const char *suffix) {
    char text[64];
    std::snprintf(text, sizeof text, "/report-%08" PRIu64 "%s", i, suffix);
    return dirPath(i) + text;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR ENTRIES\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::uint64_t entries = std::strtoull(argv[2], nullptr, 10);
    Scan old_scan(dir + "/old.scan"), new_scan(dir + "/new.scan");
    for (std::uint64_t i = 0; i < entries; ++i) {
        const bool is_dir = i % kPerDir == 0;
        const std::string path = is_dir ? dirPath(i) : filePath(i, ".dat");
        const std::uint64_t size = is_dir ? 4096 : mix(i) % 1000000;
        const std::int64_t mtime = kTime - static_cast<std::int64_t>(mix(i) % 10000000);
        old_scan.record(is_dir, path, size, mtime);
        const unsigned change = is_dir ? 999 : static_cast<unsigned>(mix(~i) % 300);
        if (change == 0) continue;  // removed
        if (change == 1) {
            new_scan.record(false, path, size + 4096, kTime + 60);
        } else {
            new_scan.record(is_dir, path, size, mtime);
        }
        if (change == 2) new_scan.record(false, filePath(i, ".new"), 512, kTime + 60);
    }
    old_scan.close();
    new_scan.close();
    return 0;
}

// scanreport_mkstream FILE RECORDS [-g]: writes a scan result stream of a
// synthetic tree in the walk's pre-order, with true totals (and with -g the
// 13-column layout with true MD5 pathids): a root, 100 projects, in each
// directories of 99 files; sizes, times, owners and groups spread out.
// scanreport_mkstream FILE --fanout N LEVELS: directories only, N in each
// one, LEVELS deep (40 and 4: 2,625,641 directories).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "md5/md5.h"

namespace {

// Each data directory takes one record and up to 99 file records, so the count of data directories
// is RECORDS less the root, divided by this and rounded up.
constexpr std::uint64_t kPerDirectory = 100;  // the directory and 99 files
// Every mtime lies up to 100,000,000 seconds before this, and every atime is one hour after its
// mtime.
constexpr std::int64_t kNewest = 1780000000;

// A fixed function of its input, so the same seed gives the same sizes and times in every run.
std::uint64_t mix(std::uint64_t i) {
    i += 0x9e3779b97f4a7c15ULL;
    i = (i ^ (i >> 30)) * 0xbf58476d1ce4e5b9ULL;
    i = (i ^ (i >> 27)) * 0x94d049bb133111ebULL;
    return i ^ (i >> 31);
}

class Stream {
  public:
    Stream(const char *path, bool with_pathids) : out_(std::fopen(path, "w")), g_(with_pathids) {
        if (out_ == nullptr) {
            std::perror(path);
            std::exit(1);
        }
        std::setvbuf(out_, nullptr, _IOFBF, 1 << 20);
        std::fprintf(out_, "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
                           "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|"
                           "error|%spath\n",
                     g_ ? "pathid|" : "");
    }

    void record(bool directory, const std::string &path, std::uint64_t seed) {
        // The modulus is a power of two from 2^0 to 2^27 chosen by a second mix, so file sizes
        // spread over many magnitudes; when mix(seed + 1) % 28 is 0 the modulus is 1 and the size
        // is 0.
        const std::uint64_t size = directory ? 4096 : mix(seed) % (1u << (mix(seed + 1) % 28));
        const std::int64_t mtime = kNewest - static_cast<std::int64_t>(mix(seed + 2) % 100000000);
        // Room for 32 hex digits, the column bar and the terminator; it stays empty without -g, so
        // the trailing %s%s then writes the path alone in 12 columns.
        char id[MD5_HEX_LENGTH + 2] = "";
        if (g_) {
            MD5FromData(path.data(), static_cast<std::uint32_t>(path.size()), id, MD5_HEX_LENGTH);
            std::strcat(id, "|");
        }
        // Owner runs over 1000..1019 and group over 100..104 by seed; errno and error stay empty.
        std::fprintf(out_, "%u|%s|%u|%u|%u|%" PRId64 "|%" PRId64 "|%" PRId64 "|%" PRIu64 "|||%s%s\n",
                     directory ? 16384u : 32768u, directory ? "0755" : "0644",
                     1000u + static_cast<unsigned>(seed % 20), 100u + static_cast<unsigned>(seed % 5),
                     directory ? 2u : 1u, mtime + 3600, mtime, mtime, size, id, path.c_str());
        // Every record feeds the totals, so the trailer matches the body.
        directory ? ++dirs_ : (++files_, bytes_ += size);
    }

    void close() {
        std::fprintf(out_, "@files|dir|other|bytes\n%" PRIu64 "|%" PRIu64 "|0|%" PRIu64 "\n",
                     files_, dirs_, bytes_);
        if (std::fclose(out_) != 0) {
            std::perror("fclose");
            std::exit(1);
        }
    }

  private:
    std::FILE *out_;
    bool g_;
    std::uint64_t files_ = 0, dirs_ = 0, bytes_ = 0;
};

}  // namespace

// Writes in pre-order: this directory, then each child subtree, LEVELS deep. It writes the sum of
// fanout^k for k from 0 to LEVELS, e.g. 40 and 4 give 1+40+1600+64000+2560000 = 2,625,641. Seed is
// shared by reference, so each directory gets the next number.
void writeLevel(Stream &stream, const std::string &path, std::uint64_t fanout,
                std::uint64_t levels, std::uint64_t &seed) {
    stream.record(true, path, seed++);
    if (levels == 0) return;
    for (std::uint64_t i = 0; i < fanout; ++i) {
        writeLevel(stream, path + "/d" + std::to_string(i), fanout, levels - 1, seed);
    }
}

int main(int argc, char **argv) {
    // Checked before the usage test, which would reject five arguments.
    if (argc == 5 && std::strcmp(argv[2], "--fanout") == 0) {
        Stream stream(argv[1], false);
        std::uint64_t seed = 0;
        writeLevel(stream, "/srv/wide", std::strtoull(argv[3], nullptr, 10),
                   std::strtoull(argv[4], nullptr, 10), seed);
        stream.close();
        return 0;
    }
    // Accepts only FILE RECORDS or FILE RECORDS -g.
    if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "-g") != 0) || argc > 4) {
        std::fprintf(stderr, "usage: %s FILE RECORDS [-g]\n", argv[0]);
        return 2;
    }
    const std::uint64_t records = std::strtoull(argv[2], nullptr, 10);
    Stream stream(argv[1], argc == 4);
    const std::string root = "/srv/archive";
    stream.record(true, root, 0);
    // E.g. 1,000,001 records give 10,000 data directories and 101 of them a project, so projects
    // run from 0 to 99.
    const std::uint64_t directories = (records - 1 + kPerDirectory - 1) / kPerDirectory;
    const std::uint64_t per_project = directories / 100 + 1;
    std::uint64_t written = 1;
    // Written counts the root, project and data-directory records too, so the last directory may
    // hold fewer than 99 files. A project record precedes its first data directory, keeping
    // pre-order.
    for (std::uint64_t d = 0; written < records; ++d) {
        const std::string project = root + "/project" + std::to_string(d / per_project);
        if (d % per_project == 0) stream.record(true, project, written++);
        const std::string dir = project + "/data" + std::to_string(d);
        stream.record(true, dir, written++);
        for (std::uint64_t f = 1; f < kPerDirectory && written < records; ++f) {
            // The file's record number serves as both its name and its seed.
            stream.record(false, dir + "/file-" + std::to_string(written) + ".dat", written);
            ++written;
        }
    }
    stream.close();
    return 0;
}

// Reads a generated -g stream of N records (true pathids) three ways, in
// alternation, and prints median times and ratios measured in this run:
//   floor  - read(2), lines split with memchr, the MD5 of each path: the work
//            no reader that checks every pathid can skip;
//   reader - ScanReaderNext over a descriptor, every column touched;
//   naive  - std::getline, split into strings, std::stoull, MD5FromData text.
// Then the reader's peak resident memory for N/10 and N records, each read by
// a fresh process.
//
// Usage: scanreader_bench [RECORDS [ROUNDS]]   (default 1000000 5)
//        scanreader_bench --read FILE          (reads FILE; used for the memory figures)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "md5/md5.h"
#include "scanreader/scan_reader.h"

namespace {

// A -g stream like a scan of a large project tree: one directory per 100 entries.
void writeStream(const std::string &path, long records) {
    FILE *out = std::fopen(path.c_str(), "w");
    std::fputs(
        "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
        "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|path\n",
        out);
    unsigned long long files = 0, dirs = 0, bytes = 0;
    char name[160], id[33];
    for (long i = 0; i < records; ++i) {
        const bool dir = i % 100 == 0;
        const int length =
            dir ? std::snprintf(name, sizeof name, "/srv/data/project%ld/module%02ld", i / 10000,
                                i / 100 % 100)
                : std::snprintf(name, sizeof name,
                                "/srv/data/project%ld/module%02ld/source_file_%ld.cpp", i / 10000,
                                i / 100 % 100, i);
        MD5FromData(name, static_cast<uint32_t>(length), id, 32);
        const unsigned long long size =
            dir ? 4096 : (static_cast<unsigned long long>(i) * 7919) % 200000;
        std::fprintf(out, "%d|%s|1000|1000|%d|%ld|%ld|%ld|%llu|||%s|%s\n", dir ? 16384 : 32768,
                     dir ? "0755" : "0644", dir ? 2 : 1, 1700000000 + i % 1000,
                     1690000000 + i % 777, 1690000000 + i % 555, size, id, name);
        dir ? ++dirs : (++files, bytes += size);
    }
    std::fprintf(out, "@files|dir|other|bytes\n%llu|%llu|0|%llu\n", files, dirs, bytes);
    std::fclose(out);
}

// The reader over the file; a checksum of every column, or exit on failure.
unsigned long long readWithReader(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY);
    ScanReader *reader = ScanReaderFromFd(fd);
    ScanRecord r;
    unsigned long long sum = 0;
    int result;
    while ((result = ScanReaderNext(reader, &r)) == 1) {
        sum += r.filetype + r.rights + r.owner + r.group + r.linkcount + r.size + r.path_length +
               static_cast<unsigned long long>(r.atime + r.mtime + r.ctime) + r.pathid[5];
    }
    if (result != 0) {
        std::fprintf(stderr, "reader: %s\n", ScanReaderError(reader));
        std::exit(1);
    }
    ScanReaderClose(reader);
    close(fd);
    return sum;
}

// Splits lines and digests each path, nothing more.
unsigned long long readFloor(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(128 * 1024);
    std::size_t held = 0;
    unsigned long long sum = 0;
    unsigned char digest[16];
    for (;;) {
        const ssize_t got = read(fd, buffer.data() + held, buffer.size() - held);
        if (got <= 0) break;
        held += static_cast<std::size_t>(got);
        char *line = buffer.data();
        const char *end = buffer.data() + held;
        while (char *feed = static_cast<char *>(
                   std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) {
            const char *p = line;
            for (int bars = 0; bars < 12 && p != nullptr; ++bars) {
                p = static_cast<const char *>(
                    std::memchr(p, '|', static_cast<std::size_t>(feed - p)));
                if (p != nullptr) ++p;
            }
            if (p != nullptr)
                sum += MD5DigestFromData(p, static_cast<uint32_t>(feed - p), digest)[3];
            line = feed + 1;
        }
        held = static_cast<std::size_t>(end - line);
        std::memmove(buffer.data(), line, held);
    }
    close(fd);
    return sum;
}

// What a program without a reader might write.
unsigned long long readNaive(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    unsigned long long sum = 0;
    char hex[33];
    while (std::getline(in, line)) {
        if (line == "@files|dir|other|bytes") break;
        if (line[0] == '@') continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (fields.size() < 12) {
            const std::size_t bar = line.find('|', start);
            fields.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        fields.push_back(line.substr(start));
        for (int i : {0, 2, 3, 4, 5, 6, 7, 8}) sum += std::stoull(fields[i]);
        MD5FromData(fields[12].data(), static_cast<uint32_t>(fields[12].size()), hex, 32);
        if (fields[11] != hex) std::exit(1);
    }
    return sum;
}

double secondsOf(unsigned long long (*read)(const std::string &), const std::string &path) {
    const auto start = std::chrono::steady_clock::now();
    volatile unsigned long long sink = read(path);
    (void)sink;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Peak resident KiB of a fresh process that reads path with the reader.
long peakKiB(const char *self, const std::string &path) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, "--read", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0) {
        readWithReader(argv[2]);
        return 0;
    }
    const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const char *tmp = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    const std::string big = std::string(tmp) + "/scanreader-bench-" + std::to_string(getpid());
    const std::string small = big + "-small";
    writeStream(big, records);
    writeStream(small, records / 10);

    std::vector<double> floor, reader, naive;
    for (int round = 0; round < rounds; ++round) {
        floor.push_back(secondsOf(readFloor, big));
        reader.push_back(secondsOf(readWithReader, big));
        naive.push_back(secondsOf(readNaive, big));
    }
    const double f = median(floor), r = median(reader), n = median(naive);
    std::printf("%ld records, median of %d rounds\n", records, rounds);
    std::printf("  floor  %.3f s\n  reader %.3f s (%.0f ns a record)\n  naive  %.3f s\n", f, r,
                r / static_cast<double>(records) * 1e9, n);
    std::printf("reader / floor: %.2f\n", r / f);
    std::printf("naive / reader: %.2f\n", n / r);
    std::printf(
        "peak resident memory of a reading process: %ld KiB for %ld records, %ld KiB for %ld\n",
        peakKiB(argv[0], small), records / 10, peakKiB(argv[0], big), records);
    std::remove(big.c_str());
    std::remove(small.c_str());
    return 0;
}

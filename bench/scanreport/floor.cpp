// scanreport_floor FILE: reads a stream with ScanReaderNext and nothing
// else, touching each record's size: the least any reader of it can do.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "scanreader/scan_reader.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    ScanReader *reader = fd < 0 ? nullptr : ScanReaderFromFd(fd);
    if (reader == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    ScanRecord record;
    std::uint64_t records = 0, bytes = 0;
    int result;
    while ((result = ScanReaderNext(reader, &record)) == 1) {
        ++records;
        bytes += record.size;
    }
    if (result < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], ScanReaderError(reader));
        return 2;
    }
    std::printf("%llu records, %llu bytes\n", static_cast<unsigned long long>(records),
                static_cast<unsigned long long>(bytes));
    ScanReaderClose(reader);
    close(fd);
    return 0;
}

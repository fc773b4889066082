// Fuzzes the reader of scan result streams. Whatever it accepts must be
// exactly the input again when rebuilt from the header, each record's text and
// the trailer: no byte lost, none made up. Every record it returns is sound,
// and the totals it accepts are those of the records returned.
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "md5/md5.h"
#include "scanreader/scan_reader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The first four lines of data, line feeds included.
std::string headerOf(const uint8_t *data, size_t size) {
    size_t end = 0;
    for (int lines = 0; lines < 4; ++lines) {
        const void *feed = std::memchr(data + end, '\n', size - end);
        Check(feed != nullptr);
        end = static_cast<size_t>(static_cast<const uint8_t *>(feed) - data) + 1;
    }
    return std::string(reinterpret_cast<const char *>(data), end);
}

// Checks one record and adds it to counted.
void checkRecord(const ScanRecord &r, int columns, uint64_t previous_line, ScanTotals &counted) {
    Check(r.line > previous_line && r.line >= 5);
    Check(r.text[r.text_length] == '\0' && r.path[r.path_length] == '\0');
    if (r.kind == SCAN_RECORD_LISTING_FAILURE || r.kind == SCAN_RECORD_LEFT_OUT) {
        // A copy of the directory's path: the text ends in it and "/.", or
        // is "/." for the root. Left out means no error.
        Check((r.error_number == 0) == (r.kind == SCAN_RECORD_LEFT_OUT));
        const std::string_view text(r.text, r.text_length);
        const std::string_view directory(r.path, r.path_length);
        Check(text.size() >= 2 && text.substr(text.size() - 2) == "/.");
        const std::string_view stem = text.substr(0, text.size() - 2);
        Check(directory == "/" || (stem.size() >= directory.size() &&
                                   stem.substr(stem.size() - directory.size()) == directory));
    } else {
        Check(r.path + r.path_length == r.text + r.text_length);
    }
    if (r.filetype == 0) {
        Check(r.error_text_length > 0 && std::strlen(r.error_text) <= r.error_text_length);
        Check(std::memchr(r.error_text, '|', r.error_text_length) == nullptr);
        Check(r.pathid[0] == '\0');
        return;
    }
    Check(r.filetype % 4096 == 0 && r.filetype <= 61440 && r.rights <= 07777);
    Check(r.path_length > 0 && r.error_text_length == 0 && r.error_number == 0);
    if (columns == 13) {
        char hex[33];
        MD5FromData(r.path, static_cast<uint32_t>(r.path_length), hex, 32);
        Check(std::strcmp(hex, r.pathid) == 0);
    } else {
        Check(r.pathid[0] == '\0');
    }
    counted.files += r.filetype == 32768;
    counted.dirs += r.filetype == 16384;
    counted.other += r.filetype != 32768 && r.filetype != 16384;
    counted.bytes += r.filetype == 32768 ? r.size : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *file = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r") : nullptr;
    ScanReader *reader = size > 0 ? ScanReaderFromFile(file) : ScanReaderFromFd(-1);
    Check(reader != nullptr);
    ScanRecord record;
    ScanTotals counted = {};
    std::string rebuilt;
    uint64_t line = 0;
    int result;
    while ((result = ScanReaderNext(reader, &record)) == 1) {
        checkRecord(record, ScanReaderColumns(reader), line, counted);
        line = record.line;
        rebuilt.append(record.text, record.text_length).push_back('\n');
    }
    Check(ScanReaderNext(reader, &record) == result);
    const char *message = ScanReaderError(reader);
    if (result < 0) {
        Check(std::strncmp(message, "line ", 5) == 0 ||
              std::strncmp(message, "read error: ", 12) == 0);
        Check(ScanReaderTotals(reader) == nullptr);
    } else {
        const ScanTotals *t = ScanReaderTotals(reader);
        Check(t != nullptr && message[0] == '\0');
        Check(t->files == counted.files && t->dirs == counted.dirs && t->other == counted.other &&
              t->bytes == counted.bytes);
        char trailer[128];
        std::snprintf(trailer, sizeof trailer,
                      "@files|dir|other|bytes\n%" PRIu64 "|%" PRIu64 "|%" PRIu64 "|%" PRIu64 "\n",
                      t->files, t->dirs, t->other, t->bytes);
        rebuilt = headerOf(data, size) + rebuilt + trailer;
        Check(rebuilt.size() == size && std::memcmp(rebuilt.data(), data, size) == 0);
    }
    ScanReaderClose(reader);
    if (file != nullptr) fclose(file);
    return 0;
}

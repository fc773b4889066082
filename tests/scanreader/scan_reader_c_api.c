/*
 * Compiled as C: the public header is valid C and the functions link under
 * their undecorated names.
 */
#include <stdio.h>
#include <string.h>

#include "scanreader/scan_reader.h"

/* sizeof(ScanRecord) as the C compiler lays it out. */
size_t scan_reader_c_record_size(void) {
    return sizeof(ScanRecord);
}

/*
 * Reads the stream in file to its end: the sum of the regular files' sizes, or
 * -1 with the reader's message in message.
 */
long long scan_reader_c_file_bytes(FILE *file, char *message, size_t message_size) {
    ScanReader *reader = ScanReaderFromFile(file);
    ScanRecord record;
    long long bytes = 0;
    int result;
    if (reader == NULL) return -1;
    while ((result = ScanReaderNext(reader, &record)) == 1) {
        if (record.filetype == 32768) bytes += (long long)record.size;
    }
    snprintf(message, message_size, "%s", ScanReaderError(reader));
    ScanReaderClose(reader);
    return result == 0 ? bytes : -1;
}

/*
 * reader_consumer < STREAM: for each record of the scan result stream, a line
 * "LINE FILETYPE SIZE PATH-BYTES", then "totals F D O B"; or the reader's
 * message on standard output and exit status 1.
 */
#include <stdio.h>
#include <treescan/scan_reader.h>

int main(void) {
    ScanReader *reader = ScanReaderFromFile(stdin);
    ScanRecord record;
    int result;
    if (reader == NULL) return 1;
    while ((result = ScanReaderNext(reader, &record)) == 1) {
        printf("%llu %u %llu %zu\n", (unsigned long long)record.line, record.filetype,
               (unsigned long long)record.size, record.path_length);
    }
    if (result == 0) {
        const ScanTotals *totals = ScanReaderTotals(reader);
        printf("totals %llu %llu %llu %llu\n", (unsigned long long)totals->files,
               (unsigned long long)totals->dirs, (unsigned long long)totals->other,
               (unsigned long long)totals->bytes);
    } else {
        printf("%s\n", ScanReaderError(reader));
    }
    ScanReaderClose(reader);
    return result == 0 ? 0 : 1;
}

/*
 * Reading scan result streams, one record at a time, in constant memory.
 *
 * The reader checks the header block, every record and error line, and the
 * trailer with its totals. Paths are raw bytes: they may hold '|' and line
 * breaks, which the reader puts back together (see ScanReaderNext).
 *
 * Usable from C and C++. A reader belongs to one thread at a time; separate
 * readers are independent.
 */
#ifndef SCANREADER_SCAN_READER_H
#define SCANREADER_SCAN_READER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define SCAN_READER_EXPORT __attribute__((visibility("default")))
#else
#define SCAN_READER_EXPORT
#endif

typedef struct ScanReader ScanReader;

/* What a line of the body says; the kind member of ScanRecord. */
#define SCAN_RECORD_OBJECT 0          /* a record line: lstat read the object */
#define SCAN_RECORD_ERROR 1           /* an error line: lstat of path failed */
#define SCAN_RECORD_LISTING_FAILURE 2 /* directory path could not be listed whole (treescan -e) */
#define SCAN_RECORD_LEFT_OUT 3        /* directory path was left out on purpose (treescan -e -x/-E/-X) */

/*
 * One record line or error line. Pointers stay valid until the next call on the reader.
 *
 * A listing failure is an error line whose path is a directory's path joined with "." (d/sub/.,
 * /. for the root), written where the directory's contents end: the line before it is the
 * directory's own record or lies below it. Its path here is the directory's (d/sub, /), and it
 * counts in no total. Any other error line whose path ends in "/." is an ordinary error line.
 *
 * Such a line with errno 0 is no failure: the scan left the directory out on purpose (another
 * file system, or a pattern naming it) and did not enter it. Its kind is SCAN_RECORD_LEFT_OUT,
 * its path the directory's, and error_text the reason ("excluded: other file system",
 * "excluded: pattern P"). Readers that know only listing failures take it for one.
 */
typedef struct ScanRecord {
    uint64_t line;           /* line number where the record starts; line 1 is @BaScanResult */
    uint32_t filetype;       /* st_mode & 0xF000; 0 marks an error line */
    uint32_t rights;         /* st_mode & 07777 */
    uint32_t owner;
    uint32_t group;
    uint32_t linkcount;
    int64_t atime;           /* seconds; before 1970 negative */
    int64_t mtime;
    int64_t ctime;
    uint64_t size;
    int error_number;        /* error lines and listing failures only, else 0 (and 0 when left out) */
    const char *error_text;  /* error lines only, else ""; NUL-terminated */
    size_t error_text_length;
    char pathid[33];         /* 32 hex characters, or "" when the line carries none */
    const char *path;        /* raw bytes, NUL-terminated (a path never holds a NUL) */
    size_t path_length;
    const char *text;        /* the whole line as read, joined lines included, without its final line feed */
    size_t text_length;
    int kind;                /* SCAN_RECORD_OBJECT, SCAN_RECORD_ERROR, SCAN_RECORD_LISTING_FAILURE
                                or SCAN_RECORD_LEFT_OUT */
} ScanRecord;

typedef struct ScanTotals {
    uint64_t files;  /* regular files */
    uint64_t dirs;   /* directories */
    uint64_t other;  /* other objects (only counted under -a) */
    uint64_t bytes;  /* bytes of the regular files */
} ScanTotals;

/* A reader of the stream on fd, or of file. Neither is closed by the reader. NULL with errno set when out of memory. */
SCAN_READER_EXPORT ScanReader *ScanReaderFromFd(int fd);
SCAN_READER_EXPORT ScanReader *ScanReaderFromFile(FILE *file);

/* Frees the reader. */
SCAN_READER_EXPORT void ScanReaderClose(ScanReader *reader);

/*
 * Reads and checks the header block; ScanReaderNext calls it when it has not
 * been called. 0 on success, -1 when the stream is not a readable scan result
 * stream (ScanReaderError says why). Calling it again returns the first result.
 */
SCAN_READER_EXPORT int ScanReaderReadHeader(ScanReader *reader);

/* 12 or 13 once the header has been read; 0 before, or after a bad header. */
SCAN_READER_EXPORT int ScanReaderColumns(const ScanReader *reader);

/*
 * The next record: 1 with *record filled; 0 at the end of a whole stream, its
 * trailer read and its totals checked against the records; -1 on damage or a
 * read error. After 0 or -1 every further call returns the same.
 */
SCAN_READER_EXPORT int ScanReaderNext(ScanReader *reader, ScanRecord *record);

/* The totals of the trailer, once ScanReaderNext has returned 0; NULL before. */
SCAN_READER_EXPORT const ScanTotals *ScanReaderTotals(const ScanReader *reader);

/*
 * Why the last call returned -1, "line N: ..." (see the README for every
 * message); "" while nothing has failed.
 */
SCAN_READER_EXPORT const char *ScanReaderError(const ScanReader *reader);

#ifdef __cplusplus
}
#endif

#endif

// The reader: header block, records with their line breaks put back, trailer
// and totals, behind the C interface of scan_reader.h.
#include "scanreader/scan_reader.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "md5/md5.h"
#include "scanreader/line_fields.h"
#include "scanreader/line_source.h"
#include "scanreader/object_counts.h"

using scanreader::LineFields;
using scanreader::LineKind;
using scanreader::LineSource;
using scanreader::LineStatus;

namespace {

// The longest line a stream may declare (@MaximumLineLength).
constexpr std::size_t kLongestDeclared = 65536;

// treescan never cuts a path: an operand longer than the system's path limit
// gets its error line (ENAMETOOLONG) with the whole operand, the one line
// that can outgrow the declared limit. Linux passes a program no argument
// longer than 131,071 bytes (MAX_ARG_STRLEN, 32 pages of 4 KiB, with its
// NUL), so an error line, with the lines that continue its path, may hold
// that much and room for its columns, whatever the declared limit (which is
// at most kLongestDeclared).
constexpr std::size_t kLongestErrorLine = 128 * 1024 + 256;
static_assert(kLongestErrorLine <= LineSource::kMaxLimit);
static_assert(kLongestDeclared < kLongestErrorLine);

// What a body line that is longer than the declared limit may be.
enum class LongLine {
    kRefused,               // none: it continues a record that must stay within the limit
    kErrorLine,             // an error line of its own
    kErrorLineOrContinued,  // that, or the continuation of an error line's path
};

}  // namespace

struct ScanReader {
    enum class Phase { kHeader, kBody, kEnded, kFailed };

    ScanReader(int fd, FILE *file) : source(fd, file) {
        for (scanreader::Bytes &buffer : texts) {
            buffer.reset(static_cast<char *>(std::malloc(kTextRoom)));
        }
    }

    bool valid() const { return source.valid() && texts[0] != nullptr && texts[1] != nullptr; }

    char *text() { return texts[current].get(); }

    // Makes line the current record's text, in the buffer that does not hold
    // the record before it.
    void startText(std::string_view line) {
        current ^= 1;
        std::memcpy(text(), line.data(), line.size());
        text_length = line.size();
    }

    // Adds a line feed and line to the current record's text.
    void joinText(std::string_view line) {
        text()[text_length] = '\n';
        std::memcpy(text() + text_length + 1, line.data(), line.size());
        text_length += 1 + line.size();
    }

    // A record's text and a NUL, a copy of its error text and a NUL, and for
    // a listing failure a copy of its directory's path and a NUL: the error
    // text and the path are parts of the text.
    static constexpr std::size_t kTextRoom = 2 * kLongestErrorLine + 3;

    LineSource source;
    // Two buffers in turn: the path of the record before the current one is
    // still there, to tell a listing failure from an error line.
    scanreader::Bytes texts[2];
    int current = 0;
    std::string_view previous_path;
    std::size_t text_length = 0;
    Phase phase = Phase::kHeader;
    int header_result = 0;
    int columns = 0;
    std::size_t limit = 0;    // the declared limit of every line but error lines
    std::uint64_t lines = 0;  // physical lines read so far
    // The body line after an unchecked record, read to learn that the record
    // had ended; it is the next call's first line.
    bool has_lookahead = false;
    std::string_view lookahead;
    LineFields lookahead_fields;
    ScanTotals counted = {};
    ScanTotals trailer = {};
    // Room for the longest message: eight 20-digit totals and a 20-digit line number.
    char message[320] = "";
};

namespace {

// Records why reading stopped, "line N: " and the formatted text; returns -1.
__attribute__((format(printf, 3, 4))) int fail(ScanReader &reader, std::uint64_t line,
                                               const char *format, ...) {
    const int prefix =
        std::snprintf(reader.message, sizeof reader.message, "line %" PRIu64 ": ", line);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reader.message + prefix,
                   sizeof reader.message - static_cast<std::size_t>(prefix), format, arguments);
    va_end(arguments);
    reader.phase = ScanReader::Phase::kFailed;
    return -1;
}

// Records a failed read; returns -1.
int failRead(ScanReader &reader) {
    char system_text[128];
    const char *text = strerror_r(reader.source.readError(), system_text, sizeof system_text);
    std::snprintf(reader.message, sizeof reader.message, "read error: %s", text);
    reader.phase = ScanReader::Phase::kFailed;
    return -1;
}

// Reads lines 1 to 4; 0, or -1 with the failure recorded.
int readHeader(ScanReader &reader) {
    struct HeaderLine {
        bool (*accept)(ScanReader &, std::string_view);
        const char *complaint;
    };
    static const HeaderLine kHeader[] = {
        {[](ScanReader &, std::string_view line) { return line == "@BaScanResult"; },
         "not a scan result stream (expected @BaScanResult)"},
        {[](ScanReader &, std::string_view line) { return line == "@Version 1.0"; },
         "unsupported version (expected @Version 1.0)"},
        {[](ScanReader &r, std::string_view line) {
             r.limit = scanreader::readMaximumLineLength(line);
             return r.limit != 0;
         },
         "bad maximum line length (expected @MaximumLineLength and a number from 256 to 65536)"},
        {[](ScanReader &r, std::string_view line) {
             r.columns = scanreader::readColumnHeader(line);
             return r.columns != 0;
         },
         "bad column header (expected the 12- or 13-column layout)"},
    };
    for (const HeaderLine &expected : kHeader) {
        std::string_view line;
        // Until line 3 is read the limit is unknown; a header line longer
        // than any limit cannot be the one expected.
        switch (reader.source.next(kLongestDeclared, line)) {
            case LineStatus::kLine:
                ++reader.lines;
                if (!expected.accept(reader, line))
                    return fail(reader, reader.lines, "%s", expected.complaint);
                break;
            case LineStatus::kEnd:
                return fail(reader, reader.lines + 1,
                            "truncated: the stream ends inside its header");
            case LineStatus::kNoLineEnd:
                return fail(reader, reader.lines + 1, "truncated: the last line has no line end");
            case LineStatus::kTooLong:
                return fail(reader, reader.lines + 1, "%s", expected.complaint);
            case LineStatus::kReadError:
                return failRead(reader);
        }
    }
    reader.phase = ScanReader::Phase::kBody;
    return 0;
}

// Whether a line longer than the declared limit may be that long here: it
// is, or continues, an error line. line may be the part of it read so far.
bool mayBeLong(const ScanReader &reader, std::string_view line, LongLine allowed) {
    if (allowed == LongLine::kRefused) return false;
    scanreader::LineFields fields;
    scanreader::readBodyLine(line, reader.columns, fields);
    return fields.kind == LineKind::kError ||
           (allowed == LongLine::kErrorLineOrContinued && fields.kind == LineKind::kOther);
}

int failTooLong(ScanReader &reader, std::uint64_t line, std::size_t limit) {
    return fail(reader, line, "line longer than the maximum line length (%zu)", limit);
}

// The next physical line of the body: kLine or kEnd, or another status once
// the failure it means has been recorded. A line longer than the declared
// limit is accepted only where allowed says.
LineStatus nextBodyLine(ScanReader &reader, std::string_view &line,
                        LongLine allowed = LongLine::kRefused) {
    const LineStatus status = reader.source.next(kLongestErrorLine, line);
    const bool long_line = line.size() > reader.limit;
    switch (status) {
        case LineStatus::kLine:
            ++reader.lines;
            if (long_line && !mayBeLong(reader, line, allowed)) {
                failTooLong(reader, reader.lines, reader.limit);
                return LineStatus::kTooLong;
            }
            break;
        case LineStatus::kEnd:
            break;
        case LineStatus::kNoLineEnd:
            if (long_line && !mayBeLong(reader, line, allowed)) {
                failTooLong(reader, reader.lines + 1, reader.limit);
            } else {
                fail(reader, reader.lines + 1, "truncated: the last line has no line end");
            }
            break;
        case LineStatus::kTooLong:
            failTooLong(reader, reader.lines + 1,
                        mayBeLong(reader, line, allowed) ? kLongestErrorLine : reader.limit);
            break;
        case LineStatus::kReadError:
            failRead(reader);
            break;
    }
    return status;
}

// Fills record from the current text and counts it; returns 1, or -1 for a
// record without a path.
int deliver(ScanReader &reader, const LineFields &fields, std::uint64_t first_line,
            ScanRecord &record) {
    // A path may start with a line break, leaving its first line empty, but a
    // record always names an object: an empty path is a missing column.
    if (fields.kind == LineKind::kRecord && reader.text_length == fields.path_offset) {
        return fail(reader, first_line, "record line does not parse (too few columns)");
    }
    char *const text = reader.text();
    text[reader.text_length] = '\0';
    record.line = first_line;
    record.filetype = fields.filetype;
    record.rights = fields.rights;
    record.owner = fields.owner;
    record.group = fields.group;
    record.linkcount = fields.linkcount;
    // Times are written as their 64-bit two's complement.
    record.atime = static_cast<std::int64_t>(fields.atime);
    record.mtime = static_cast<std::int64_t>(fields.mtime);
    record.ctime = static_cast<std::int64_t>(fields.ctime);
    record.size = fields.size;
    record.error_number = fields.error_number;
    record.error_text = "";
    record.error_text_length = fields.error_length;
    if (fields.kind == LineKind::kError) {
        char *const error_text = text + reader.text_length + 1;
        std::memcpy(error_text, text + fields.error_offset, fields.error_length);
        error_text[fields.error_length] = '\0';
        record.error_text = error_text;
    }
    record.pathid[0] = '\0';
    if (fields.pathid_offset != 0) {
        std::memcpy(record.pathid, text + fields.pathid_offset, 32);
        record.pathid[32] = '\0';
    }
    record.path = text + fields.path_offset;
    record.path_length = reader.text_length - fields.path_offset;
    record.text = text;
    record.text_length = reader.text_length;
    record.kind = SCAN_RECORD_OBJECT;
    const std::string_view path(record.path, record.path_length);
    if (fields.kind == LineKind::kRecord) {
        scanreader::countObject(reader.counted, fields.filetype, fields.size);
    } else if (const std::size_t directory_length =
                   scanreader::listedDirectoryLength(path, reader.previous_path)) {
        char *const directory = text + reader.text_length + 1 + fields.error_length + 1;
        std::memcpy(directory, record.path, directory_length);
        directory[directory_length] = '\0';
        record.path = directory;
        record.path_length = directory_length;
        // No error: the scan did not enter the directory on purpose.
        record.kind = fields.error_number == 0 ? SCAN_RECORD_LEFT_OUT : SCAN_RECORD_LISTING_FAILURE;
    } else {
        record.kind = SCAN_RECORD_ERROR;
    }
    reader.previous_path = path;
    return 1;
}

// Whether the digest of the path so far is the record's pathid.
bool pathidMatches(const MD5Context &path_so_far, const unsigned char pathid[16]) {
    MD5Context finished = path_so_far;
    MD5Finalize(&finished);
    return std::memcmp(finished.digest, pathid, 16) == 0;
}

// A 13-column record line: joins the lines that follow until the path's digest
// is the pathid.
int readCheckedRecord(ScanReader &reader, std::string_view line, const LineFields &fields,
                      ScanRecord &record) {
    const std::uint64_t first_line = reader.lines;
    reader.startText(line);
    MD5Context path_so_far;
    MD5Initialize(&path_so_far);
    MD5Append(&path_so_far, line.data() + fields.path_offset,
              static_cast<std::uint32_t>(line.size() - fields.path_offset));
    while (!pathidMatches(path_so_far, fields.pathid)) {
        std::string_view more;
        const LineStatus status = nextBodyLine(reader, more);
        if (status == LineStatus::kEnd ||
            (status == LineStatus::kLine && reader.text_length + 1 + more.size() > reader.limit)) {
            return fail(reader, first_line, "pathid does not match the path");
        }
        if (status != LineStatus::kLine) return -1;
        reader.joinText(more);
        MD5Append(&path_so_far, "\n", 1);
        MD5Append(&path_so_far, more.data(), static_cast<std::uint32_t>(more.size()));
    }
    return deliver(reader, fields, first_line, record);
}

// A line without a check (an error line, or a record in 12 columns): joins
// the lines that follow until one is a record line, an error line or the
// trailer, which is kept for the next call.
int readOpenRecord(ScanReader &reader, std::string_view line, const LineFields &fields,
                   ScanRecord &record) {
    const std::uint64_t first_line = reader.lines;
    const bool error_line = fields.kind == LineKind::kError;
    const std::size_t limit = error_line ? kLongestErrorLine : reader.limit;
    reader.startText(line);
    for (;;) {
        std::string_view more;
        const LineStatus status = nextBodyLine(
            reader, more, error_line ? LongLine::kErrorLineOrContinued : LongLine::kErrorLine);
        if (status == LineStatus::kEnd) break;
        if (status != LineStatus::kLine) return -1;
        scanreader::readBodyLine(more, reader.columns, reader.lookahead_fields);
        if (reader.lookahead_fields.kind != LineKind::kOther) {
            reader.has_lookahead = true;
            reader.lookahead = more;
            break;
        }
        if (reader.text_length + 1 + more.size() > limit)
            return failTooLong(reader, first_line, limit);
        reader.joinText(more);
    }
    return deliver(reader, fields, first_line, record);
}

bool operator==(const ScanTotals &a, const ScanTotals &b) {
    return a.files == b.files && a.dirs == b.dirs && a.other == b.other && a.bytes == b.bytes;
}

// The totals line after the trailer line, then the end of the stream: 0, or
// -1 with the failure recorded.
int readTotals(ScanReader &reader) {
    std::string_view line;
    const LineStatus status = nextBodyLine(reader, line);
    if (status == LineStatus::kEnd) {
        return fail(reader, reader.lines + 1, "truncated: the stream ends without its trailer");
    }
    if (status != LineStatus::kLine) return -1;
    if (!scanreader::readTotalsLine(line, reader.trailer)) {
        return fail(reader, reader.lines, "bad totals line (expected four numbers)");
    }
    const ScanTotals &t = reader.trailer;
    const ScanTotals &c = reader.counted;
    if (!(t == c)) {
        return fail(reader, reader.lines,
                    "totals do not match the records read (trailer %" PRIu64 "|%" PRIu64 "|%" PRIu64
                    "|%" PRIu64 ", records %" PRIu64 "|%" PRIu64 "|%" PRIu64 "|%" PRIu64 ")",
                    t.files, t.dirs, t.other, t.bytes, c.files, c.dirs, c.other, c.bytes);
    }
    switch (reader.source.peekEnd()) {
        case LineStatus::kEnd:
            reader.phase = ScanReader::Phase::kEnded;
            return 0;
        case LineStatus::kReadError:
            return failRead(reader);
        default:
            return fail(reader, reader.lines + 1, "data after the trailer");
    }
}

// The next record of the body, or the end of the stream.
int readBody(ScanReader &reader, ScanRecord &record) {
    std::string_view line;
    LineFields fields;
    if (reader.has_lookahead) {
        reader.has_lookahead = false;
        line = reader.lookahead;
        fields = reader.lookahead_fields;
    } else {
        const LineStatus status = nextBodyLine(reader, line, LongLine::kErrorLine);
        if (status == LineStatus::kEnd) {
            return fail(reader, reader.lines + 1, "truncated: the stream ends without its trailer");
        }
        if (status != LineStatus::kLine) return -1;
        scanreader::readBodyLine(line, reader.columns, fields);
    }
    switch (fields.kind) {
        case LineKind::kTrailer:
            return readTotals(reader);
        case LineKind::kRecord:
            if (reader.columns == 13) return readCheckedRecord(reader, line, fields, record);
            return readOpenRecord(reader, line, fields, record);
        case LineKind::kError:
            return readOpenRecord(reader, line, fields, record);
        case LineKind::kOther:
            break;
    }
    if (fields.bad_column == nullptr) {
        return fail(reader, reader.lines, "record line does not parse (too few columns)");
    }
    return fail(reader, reader.lines, "record line does not parse (bad %s)", fields.bad_column);
}

// Ends a reader that newReader made.
void deleteReader(ScanReader *reader) {
    if (reader == nullptr) return;
    reader->~ScanReader();
    std::free(reader);
}

// A reader on fd or file, or NULL with errno ENOMEM. malloc rather than new
// keeps the C++ runtime out of C programs.
ScanReader *newReader(int fd, FILE *file) {
    void *memory = std::malloc(sizeof(ScanReader));
    if (memory == nullptr) return nullptr;
    auto *reader = new (memory) ScanReader(fd, file);
    if (!reader->valid()) {
        deleteReader(reader);
        errno = ENOMEM;
        return nullptr;
    }
    return reader;
}

}  // namespace

extern "C" {

ScanReader *ScanReaderFromFd(int fd) {
    return newReader(fd, nullptr);
}

ScanReader *ScanReaderFromFile(FILE *file) {
    if (file == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return newReader(-1, file);
}

void ScanReaderClose(ScanReader *reader) {
    deleteReader(reader);
}

int ScanReaderReadHeader(ScanReader *reader) {
    if (reader == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (reader->phase == ScanReader::Phase::kHeader) reader->header_result = readHeader(*reader);
    return reader->header_result;
}

int ScanReaderColumns(const ScanReader *reader) {
    return reader != nullptr ? reader->columns : 0;
}

int ScanReaderNext(ScanReader *reader, ScanRecord *record) {
    if (reader == nullptr || record == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (ScanReaderReadHeader(reader) != 0) return -1;
    switch (reader->phase) {
        case ScanReader::Phase::kEnded:
            return 0;
        case ScanReader::Phase::kFailed:
            return -1;
        default:
            return readBody(*reader, *record);
    }
}

const ScanTotals *ScanReaderTotals(const ScanReader *reader) {
    return reader != nullptr && reader->phase == ScanReader::Phase::kEnded ? &reader->trailer
                                                                           : nullptr;
}

const char *ScanReaderError(const ScanReader *reader) {
    return reader != nullptr ? reader->message : "";
}

}  // extern "C"

/*
 * Renders a scan stream as one text line per item, plus a columns line and a final totals or error
 * line. It also hands the same bytes to the reader by file descriptor, by FILE*, or through a
 * socket fed in small pieces, so one expected dump can check every transport. dumpThrough sets up
 * the source and calls dump, and each reader is closed before the descriptor or file beneath it.
 */
#include "stream_dump.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace stream_dump {
namespace {

// Bytes outside 0x21-0x7e, and '\', as \xHH.
std::string escape(const char *bytes, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Backslash is escaped as well, so a literal \x in a path cannot pass for an escape; space
        // falls below 0x21 and becomes \x20, which keeps the space-separated fields of a line
        // unambiguous.
        if (byte < 0x21 || byte > 0x7e || byte == '\\') {
            // Room for four characters and the terminator: byte 7 becomes \x07.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string dumpRecord(const ScanRecord &r) {
    char head[512];
    // A record with filetype 0 gets an error line whose letter is L for a listing failure, O for a
    // left-out item and E for any other kind.
    if (r.filetype == 0) {
        const char kind = r.kind == SCAN_RECORD_LISTING_FAILURE ? 'L'
                          : r.kind == SCAN_RECORD_LEFT_OUT        ? 'O'
                                                                  : 'E';
        std::snprintf(head, sizeof head, "%c %" PRIu64 " %d ", kind, r.line, r.error_number);
        return head + escape(r.error_text, r.error_text_length) + " " +
               escape(r.path, r.path_length) + "\n";
    }
    std::snprintf(head, sizeof head,
                  "R %" PRIu64 " %u %04o %u %u %u %" PRId64 " %" PRId64 " %" PRId64 " %" PRIu64
                  " %s ",
                  r.line, r.filetype, r.rights, r.owner, r.group, r.linkcount, r.atime, r.mtime,
                  r.ctime, r.size, r.pathid[0] != '\0' ? r.pathid : "-");
    return head + escape(r.path, r.path_length) + "\n";
}

// Feeds bytes into fd in pieces of 1 to 7 bytes, one read(2) each.
void writePieces(int fd, const std::string &bytes) {
    std::size_t at = 0;
    // piece runs 1, 2, ..., 7 and wraps to 1, since 7 % 7 + 1 = 1; the last piece is cut to what
    // is left.
    for (std::size_t piece = 1; at < bytes.size(); piece = piece % 7 + 1) {
        const std::size_t length = std::min(piece, bytes.size() - at);
        // MSG_NOSIGNAL turns a send to a closed reader into an error instead of SIGPIPE.
        if (send(fd, bytes.data() + at, length, MSG_NOSIGNAL) < 0) break;  // reader gone
        at += length;
    }
    close(fd);
}

}  // namespace

std::string dump(ScanReader *reader) {
    std::string out;
    if (ScanReaderReadHeader(reader) == 0) {
        out += "columns " + std::to_string(ScanReaderColumns(reader)) + "\n";
    }
    ScanRecord record;
    int result;
    while ((result = ScanReaderNext(reader, &record)) == 1) out += dumpRecord(record);
    if (result < 0) return out + "X " + ScanReaderError(reader) + "\n";
    const ScanTotals *t = ScanReaderTotals(reader);
    char line[128];
    std::snprintf(line, sizeof line, "T %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n",
                  t->files, t->dirs, t->other, t->bytes);
    return out + line;
}

std::string dumpThrough(Transport transport, const std::string &bytes) {
    if (transport == Transport::kPieces) {
        int ends[2];
        // SEQPACKET keeps each send a separate message, so no read(2) returns more than one piece.
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0)
            throw std::runtime_error("socketpair");
        std::thread writer(writePieces, ends[1], bytes);
        ScanReader *reader = ScanReaderFromFd(ends[0]);
        std::string out = dump(reader);
        ScanReaderClose(reader);
        close(ends[0]);
        // Joined after ends[0] is closed, so a writer still sending to a reader that stopped early
        // gets an error and ends.
        writer.join();
        return out;
    }
    FILE *file = tmpfile();
    // Flushed and rewound so the reader sees every byte from the start.
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        fflush(file) != 0 || fseek(file, 0, SEEK_SET) != 0) {
        throw std::runtime_error("tmpfile");
    }
    ScanReader *reader = transport == Transport::kFilePointer ? ScanReaderFromFile(file)
                                                              : ScanReaderFromFd(fileno(file));
    std::string out = dump(reader);
    ScanReaderClose(reader);
    fclose(file);
    return out;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace stream_dump

// The dump of a stream that the shared corpus (tests/streams) expects, and
// the ways of handing a stream's bytes to the reader.
#ifndef TESTS_SCANREADER_STREAM_DUMP_H
#define TESTS_SCANREADER_STREAM_DUMP_H

#include <string>

#include "scanreader/scan_reader.h"

namespace stream_dump {

// Reads the stream to its end and writes one dump line per item.
std::string dump(ScanReader *reader);

enum class Transport {
    kFileDescriptor,  // a regular file read with read(2)
    kFilePointer,     // a FILE* read with fread
    kPieces,          // a socket that delivers a few bytes per read(2)
};

// The dump of bytes read over transport.
std::string dumpThrough(Transport transport, const std::string &bytes);

std::string readFile(const std::string &path);

}  // namespace stream_dump

#endif

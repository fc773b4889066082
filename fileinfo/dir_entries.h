// Reading a directory's entries: raw getdents64 chunks, and what the walk
// needs of each record. The writer and the workers read the same way.
#ifndef FILEINFO_DIR_ENTRIES_H
#define FILEINFO_DIR_ENTRIES_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>

namespace walk {

// Directory entries are read in chunks; directories deep down get smaller
// chunks, so a walk to the path limit stays small.
constexpr std::size_t kShallowChunk = 32768;
constexpr std::size_t kDeepChunk = 4096;
constexpr std::size_t kShallowLevels = 64;

// One record of a getdents64 chunk, read without assuming the chunk's alignment.
struct DirRecord {
    const char *name;
    unsigned char type;  // d_type
    std::size_t next;    // offset of the record after it
};

inline DirRecord recordAt(const char *chunk, std::size_t offset) {
    const char *record = chunk + offset;
    unsigned short record_len = 0;
    std::memcpy(&record_len, record + offsetof(struct dirent64, d_reclen), sizeof record_len);
    return {record + offsetof(struct dirent64, d_name),
            static_cast<unsigned char>(record[offsetof(struct dirent64, d_type)]),
            offset + record_len};
}

// Whether an entry of this d_type may be a directory: file systems that do not
// fill d_type give DT_UNKNOWN.
inline bool mayBeDirectory(unsigned char type) {
    return type == DT_DIR || type == DT_UNKNOWN;
}

// How a directory is opened: an operand as opendir would (a link in its path
// is followed), an entry never through a link.
int openFlags(bool operand);

// Reads the next chunk of fd's entries: the bytes read, 0 at the end, or -1
// with error set. An interrupted read is tried again a few times, so that a
// file system that interrupts every read cannot hold the walk in a loop.
ssize_t readEntries(int fd, char *chunk, std::size_t size, int &error);

// Reads the status of the entry name of the directory at dir, never through
// a link: 0, or -1 with errno set.
int readStatus(int dir, const char *name, struct stat &st);

}  // namespace walk

#endif

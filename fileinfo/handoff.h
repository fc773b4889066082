// Work that the walk hands to another process (a rank of treescan-mpi): a
// directory with its whole subtree, or a run of the entries of one with their
// subtrees. The other process opens it the way the walk does, from the
// operand down, one directory at a time and never through a link, checking
// that each is the directory the walk listed, and writes the lines that the
// walk would have written in its place.
#ifndef FILEINFO_HANDOFF_H
#define FILEINFO_HANDOFF_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace walk {

// One directory on the way from an operand down: its name in its parent's
// listing, and its inode number as the walk saw it.
struct Step {
    std::string name;
    ino_t ino;
};

struct Handoff {
    std::uint64_t task = 0;            // its number, unique in the scan
    std::size_t operand = 0;           // which operand of the command line the walk started from
    ino_t operand_ino = 0;             // the operand's directory as the walk opened it
    std::vector<Step> steps;           // from the operand's directory down to the directory
    std::string path;                  // the directory's path, to which its entries are joined
    bool whole = true;                 // the directory; else only the entries named below
    std::string names;                 // a run of entries: their names, each ended by a NUL
    std::vector<unsigned char> types;  // and the d_type of each
};

}  // namespace walk

#endif

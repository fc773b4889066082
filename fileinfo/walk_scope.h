// What a walk leaves out on purpose: directories on another file system than
// their operand's (-x), and entries that patterns name (-E, -X). The writer
// and the readers ahead of it decide alike, so that nothing left out is ever
// opened or read ahead.
#ifndef FILEINFO_WALK_SCOPE_H
#define FILEINFO_WALK_SCOPE_H

#include <string>
#include <string_view>

#include "fileinfo/exclude_patterns.h"

namespace walk {

struct Node;

struct Scope {
    // A directory on another device than its operand is listed, not entered.
    // Every directory the walk enters is on the operand's device, so each is
    // compared with the directory it was listed in, as this process numbers
    // devices (NFS clients number one mount differently).
    bool one_file_system = false;
    ExcludePatterns patterns;

    bool leavesOut() const { return one_file_system || !patterns.empty(); }
};

// The path the walk writes for the entry name of the directory dir, built
// from dir and its ancestors, which must be alive.
std::string entryPath(const Node &dir, std::string_view name);

}  // namespace walk

#endif

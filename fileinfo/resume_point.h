// Where a scan that was cut off goes on, as read back from what it wrote.
#ifndef FILEINFO_RESUME_POINT_H
#define FILEINFO_RESUME_POINT_H

#include <cstddef>
#include <string>
#include <vector>

#include "fileinfo/name_set.h"

// A directory the walk goes on in, and the names of it the stream holds.
struct ResumeLevel {
    std::string name;  // in the directory above; the first is the operand's own
    NameSet written;
};

// The scan goes on with the operand of this index. When levels is empty it is
// taken from its start, its own line first; else its line and part of its
// walk are in the stream, and the walk goes on in levels, the deepest first,
// leaving out at each the names written there.
struct ResumePoint {
    std::size_t operand = 0;
    std::vector<ResumeLevel> levels;
};

#endif

/*
 * Compares two parsed entries of one path column by column and turns the resulting bit mask into
 * the comma-separated names the diff writes. differingColumns settles error lines first and leaves
 * record lines to recordColumns. columnNames walks kNames in bit order, so the names come out in
 * the order of the column line.
 */
#include "scandiff/columns.h"

namespace {

// The file type is the mode's top four bits, the value S_IFMT has. Rights are every other mode
// bit, so a change in the set-id or sticky bits counts too.
constexpr unsigned kFiletypeBits = 0xF000;

constexpr const char *kNames[] = {"filetype", "rights", "owner", "group", "linkcount", "atime",
                                  "mtime",    "ctime",  "size",  "errno", "error"};

// Each column's bit when the two values differ.
unsigned recordColumns(const Entry &a, const Entry &b, bool with_atime) {
    unsigned mask = 0;
    if ((a.mode & kFiletypeBits) != (b.mode & kFiletypeBits)) mask |= kFiletype;
    if ((a.mode & ~kFiletypeBits) != (b.mode & ~kFiletypeBits)) mask |= kRights;
    if (a.owner != b.owner) mask |= kOwner;
    if (a.group != b.group) mask |= kGroup;
    if (a.linkcount != b.linkcount) mask |= kLinkcount;
    if (with_atime && a.atime != b.atime) mask |= kAtime;
    if (a.mtime != b.mtime) mask |= kMtime;
    if (a.ctime != b.ctime) mask |= kCtime;
    if (a.size != b.size) mask |= kSize;
    return mask;
}

}  // namespace

unsigned differingColumns(const Entry &old_entry, const Entry &new_entry, bool with_atime) {
    if (old_entry.isError() != new_entry.isError()) return kErrno;
    if (old_entry.isError()) return old_entry.error_number != new_entry.error_number ? kErrno : 0;
    return recordColumns(old_entry, new_entry, with_atime);
}

std::string columnNames(unsigned mask) {
    std::string names;
    // kNames[i] must name bit i, so the array has to keep the order kFiletype through kError.
    for (unsigned i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        if (!names.empty()) names += ',';
        names += kNames[i];
    }
    return names;
}

const char *columnLine(int columns) {
    return columns == 13
               ? "filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|"
                 "path"
               : "filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path";
}

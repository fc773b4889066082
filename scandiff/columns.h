// The columns in which two lines of one path differ, and their names as the
// result writes them ("size,mtime"), in the order of the column line.
#ifndef SCANDIFF_COLUMNS_H
#define SCANDIFF_COLUMNS_H

#include <string>

#include "scandiff/entry.h"

// One bit for each column a change can name.
constexpr unsigned kFiletype = 1u << 0;
constexpr unsigned kRights = 1u << 1;
constexpr unsigned kOwner = 1u << 2;
constexpr unsigned kGroup = 1u << 3;
constexpr unsigned kLinkcount = 1u << 4;
constexpr unsigned kAtime = 1u << 5;
constexpr unsigned kMtime = 1u << 6;
constexpr unsigned kCtime = 1u << 7;
constexpr unsigned kSize = 1u << 8;
constexpr unsigned kErrno = 1u << 9;
constexpr unsigned kError = 1u << 10;

// The columns whose values differ. An error line against a record line
// differs in errno alone; the texts of two error lines are not compared here.
// atime counts only when with_atime is set.
unsigned differingColumns(const Entry &old_entry, const Entry &new_entry, bool with_atime);

// The names of the columns in mask, separated by commas.
std::string columnNames(unsigned mask);

// The 12- or 13-column line of names that the scans' fourth line holds, without its '@'.
const char *columnLine(int columns);

#endif

// Pieces of a line that the reader has already checked, and the line moved
// from one column layout to the other.
#ifndef SCANDIFF_LAYOUT_H
#define SCANDIFF_LAYOUT_H

#include <string>
#include <string_view>

#include "scandiff/entry.h"

// The path of entry's line (its last bytes).
std::string_view pathOf(std::string_view line, const Entry &entry);

// The message column of an error line.
std::string_view errorTextOf(std::string_view line);

// The path column of an error line in the layout with columns columns.
std::string_view errorPathOf(std::string_view line, int columns);

// line, in the layout with from_columns columns, written in the layout with
// to_columns: the pathid column added (the path's digest in hex; empty on an
// error line, as the scanner writes it) or dropped. The path stays as it is.
std::string inLayout(std::string_view line, const Entry &entry, int from_columns, int to_columns);

#endif

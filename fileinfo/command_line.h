// The command line that treescan and treescan-mpi share: option words, the
// usage text, the number of reading threads, and the scan of the operands.
#ifndef FILEINFO_COMMAND_LINE_H
#define FILEINFO_COMMAND_LINE_H

#include <string>

#include "fileinfo/scan_listing.h"

class Walker;

struct Options {
    ScanSettings settings;
    bool list = false;
    bool recurse = false;
    int first_operand = 1;
};

// Option words run from argv[1] while they begin with '-'; there is no "--".
// False at the first letter that is not an option: the usage text is due.
bool parseOptions(int argc, char **argv, Options &options);

// Writes the version line and the usage text, naming prog, and ends the
// process with status 1.
[[noreturn]] void usage(const char *prog);

// TREESCAN_THREADS: a number from 1 to 1024, or unset for the automatic
// choice. 0 for anything else, whose text goes to invalid.
unsigned readingThreads(std::string &invalid);

// Describes each operand from argv[options.first_operand] on and, under -l,
// lists it. Returns the exit status: 1 when an operand could not be read or
// its directory could not be listed whole, or, under -e, when any directory
// of the walk was not listed whole; else 0.
int scanOperands(int argc, char **argv, const Options &options, ScanListing &listing,
                 Walker &walker);

#endif

// The command line that treescan and treescan-mpi share: option words, the
// usage text, the number of reading threads, and the scan of the operands.
#ifndef FILEINFO_COMMAND_LINE_H
#define FILEINFO_COMMAND_LINE_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileinfo/continuation.h"
#include "fileinfo/scan_listing.h"
#include "fileinfo/walk_scope.h"

class Walker;

struct Options {
    ScanSettings settings;
    bool list = false;
    bool recurse = false;
    const char *output_file = nullptr;  // -o: the file the stream goes to, or "-"
    bool continue_scan = false;         // -c: go on with the scan the -o file holds
    int first_operand = 1;
    // -x, and the patterns of -E PATTERN and -X FILE once loadPatterns has read them.
    walk::Scope scope;
    // -E and -X in the order given: the letter and its value.
    std::vector<std::pair<char, const char *>> pattern_sources;

    bool writesFile() const {
        return output_file != nullptr && std::string_view(output_file) != "-";
    }
};

// Option words run from argv[1] while they begin with '-'; there is no "--".
// A letter that takes a value takes the next word not yet used, tar style:
// -lrgo out.scan and -lrg -o out.scan are the same. False at a letter that is
// not an option, or one whose value is missing: the usage text is due.
bool parseOptions(int argc, char **argv, Options &options);

// Reads the patterns of -E and -X, in the order given, into options.scope: a
// -X FILE holds one pattern a line, empty lines aside. False, with the message
// written, when a file cannot be read or a pattern is empty, longer than
// ExcludePatterns::kLongestPattern or (in a file) holds a NUL byte.
bool loadPatterns(Options &options);

// Sends the stream to the -o file, created or truncated as the shell's '>'
// does; under -c, after reading back the scan it holds (from, where the scan
// goes on), cut after its last whole record. What then: the scan, or nothing
// more with status 0 (a whole scan is there already) or 1 (a message said why).
enum class Opened { kScan, kComplete, kFailed };
Opened openOutput(const Options &options, int argc, char **argv, Continuation &from);

// Writes the version line and the usage text, naming prog, and ends the
// process with status 1.
[[noreturn]] void usage(const char *prog);

// TREESCAN_THREADS: a number from 1 to 1024, or unset for the automatic
// choice. 0 for anything else, whose text goes to invalid.
unsigned readingThreads(std::string &invalid);

// Describes each operand from argv[options.first_operand] on and, under -l,
// lists it; with from, from the point where a scan that was cut off goes on.
// Returns the exit status: 1 when an operand could not be read or its
// directory could not be listed whole, or, under -e, when any directory of
// the walk was not listed whole; else 0.
int scanOperands(int argc, char **argv, const Options &options, ScanListing &listing,
                 Walker &walker, const Continuation &from = {});

#endif

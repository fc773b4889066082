// The command line of treescan-report.
#ifndef SCANREPORT_OPTIONS_H
#define SCANREPORT_OPTIONS_H

#include <string>

#include "scanreport/tally.h"

struct Options {
    std::string input = "-";  // the scan; "-" is standard input
    TallySettings tally;
    std::size_t picture_levels = 3;
    std::string html_file, ncdu_file;  // empty: not written
    bool text = false;                 // --text: also with --html or --ncdu
    bool help = false;

    // The text report goes to standard output unless only files were asked for.
    bool writesText() const { return text || (html_file.empty() && ncdu_file.empty()); }
};

extern const char *const kUsage;

// Throws ReportFailure with what is wrong.
Options parseOptions(int argc, char **argv);

// "@SECONDS", "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" (UTC) as seconds since
// 1970; false when text is none of them.
bool parseTime(const std::string &text, std::int64_t &seconds);

#endif

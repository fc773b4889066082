// treescan: writes the metadata of files and directory trees as a scan
// result stream on standard output or into the -o file.
#include <libgen.h>  // the POSIX basename
#include <signal.h>

#include <string>

#include "fileinfo/command_line.h"
#include "fileinfo/output_buffer.h"
#include "fileinfo/scan_listing.h"
#include "fileinfo/walker.h"

int main(int argc, char **argv) {
    std::string invoked = argc > 0 ? argv[0] : "treescan";
    const char *prog = basename(invoked.data());
    std::string invalid;
    const unsigned threads = readingThreads(invalid);
    // Anything else ends the program before it writes a line.
    if (threads == 0) {
        reportError("treescan: TREESCAN_THREADS", "invalid value '" + invalid + "'");
        finish(1);
    }
    if (argc <= 1) usage(prog);

    Options options;
    if (!parseOptions(argc, argv, options)) usage(prog);
    if (!loadPatterns(options)) finish(1);
    // Beyond RLIMIT_FSIZE a write fails with EFBIG, which is reported, rather
    // than ending the process without a word.
    signal(SIGXFSZ, SIG_IGN);
    Continuation from;
    switch (openOutput(options, argc, argv, from)) {
        case Opened::kFailed:
            finish(1);
        case Opened::kComplete:
            finish(0);
        case Opened::kScan:
            break;
    }
    ScanListing listing(options.settings);
    WalkOptions walk_options{options.recurse, threads};
    walk_options.scope = &options.scope;
    Walker walker(listing, walk_options);
    // A scan that goes on counts what the file holds, and has its header.
    listing.add(from.counts);
    if (options.settings.verbose && from.keep == 0) listing.printHeader();
    const int status = scanOperands(argc, argv, options, listing, walker, from);
    if (options.settings.verbose) listing.printTrailer();
    finish(status);
}

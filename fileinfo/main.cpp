// treescan: writes the metadata of files and directory trees as a scan
// result stream on standard output.
#include <libgen.h>  // the POSIX basename
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "fileinfo/command_line.h"
#include "fileinfo/output_buffer.h"
#include "fileinfo/scan_listing.h"
#include "fileinfo/walker.h"

namespace {

// Describes one operand and, under -l, lists it. Returns false when the
// operand could not be read or its directory could not be listed whole.
bool scanOperand(const char *operand, const Options &options, ScanListing &listing,
                 Walker &walker) {
    struct stat st;
    if (lstat(operand, &st) != 0) {
        listing.printError(operand, errno);
        return false;
    }
    listing.listObject(operand, st);
    if (S_ISDIR(st.st_mode) && options.list) {
        return walker.processDir(nullptr, operand) == 0;
    }
    return true;
}

}  // namespace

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
    ScanListing listing(options.settings);
    Walker walker(listing, {options.recurse, threads});
    if (options.settings.verbose) listing.printHeader();
    int status = 0;
    for (int i = options.first_operand; i < argc; ++i) {
        if (!scanOperand(argv[i], options, listing, walker)) status = 1;
    }
    // Under -e a scan that misses part of the tree never passes for a whole one.
    if (options.settings.listing_failures && listing.unlisted != 0) status = 1;
    if (options.settings.verbose) listing.printTrailer();
    finish(status);
}

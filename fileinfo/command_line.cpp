#include "fileinfo/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "fileinfo/output_buffer.h"
#include "fileinfo/walker.h"

namespace {

constexpr const char *kVersion = "1.0.0";

// The reading threads when TREESCAN_THREADS is unset. Threads that wait on
// storage cost little, and a file system with a round trip per entry gains up
// to 24 and more (4 took 4.2 s, 16 took 1.1 s on the benchmark's FUSE tree);
// on 2 cores a warm tree gains from 3 on, and 16 stay within 5% of the best.
constexpr unsigned kAutomaticThreads = 16;
constexpr unsigned kMaxThreads = 1024;

}  // namespace

void usage(const char *prog) {
    const std::string p(prog);
    outWrite("This is " + p + ", Version " + kVersion + "\n");
    outWrite(p + ": scan directory/list file metadata\nUsage: " + p +
             " [-alrq] files...\n"
             "Here:\n"
             "\t-a: scan all file types. If not given, only regular files and\n"
             "\t    directories are shown\n"
             "\t-g: generate hashes for pathnames\n"
             "\t-l: list directory contents\n"
             "\t-r: recurse into directories\n"
             "\t-q: quiet scan, only shows statistics and error messages\n");
    finish(1);
}

unsigned readingThreads(std::string &invalid) {
    const char *value = std::getenv("TREESCAN_THREADS");
    if (value == nullptr) return kAutomaticThreads;
    unsigned threads = 0;
    const std::string_view text(value);
    bool valid = !text.empty() && text.size() <= 4;
    for (const char c : text) {
        if (c < '0' || c > '9') valid = false;
        if (valid) threads = threads * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || threads < 1 || threads > kMaxThreads) {
        invalid = text;
        return 0;
    }
    return threads;
}

bool parseOptions(int argc, char **argv, Options &options) {
    ScanSettings &settings = options.settings;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        for (const char *c = argv[i] + 1; *c != '\0'; ++c) {
            switch (*c) {
                case 'a':
                    settings.show_all = 1;
                    break;
                case 'e':
                    settings.listing_failures = 1;
                    break;
                case 'g':
                    settings.v2format = settings.hash_id = 1;
                    break;
                case 'l':
                    options.list = true;
                    break;
                case 'q':
                    settings.verbose = 0;
                    break;
                case 'r':
                    options.recurse = true;
                    break;
                default:
                    return false;
            }
        }
    }
    options.first_operand = i;
    return true;
}

int scanOperands(int argc, char **argv, const Options &options, ScanListing &listing,
                 Walker &walker) {
    int status = 0;
    for (int i = options.first_operand; i < argc; ++i) {
        const char *operand = argv[i];
        struct stat st;
        if (lstat(operand, &st) != 0) {
            listing.printError(operand, errno);
            status = 1;
            continue;
        }
        listing.listObject(operand, st);
        // The index names the operand to the other ranks of treescan-mpi.
        const auto index = static_cast<std::size_t>(i - options.first_operand);
        if (S_ISDIR(st.st_mode) && options.list && walker.processDir(nullptr, operand, index) != 0)
            status = 1;
    }
    // Under -e a scan that misses part of the tree never passes for a whole one.
    if (options.settings.listing_failures && listing.unlisted != 0) status = 1;
    return status;
}

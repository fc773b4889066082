// treescan: writes the metadata of files and directory trees as a scan
// result stream on standard output.
#include <libgen.h>  // the POSIX basename
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fileinfo/output_buffer.h"
#include "fileinfo/scan_output.h"
#include "fileinfo/scan_state.h"
#include "fileinfo/walker.h"

namespace {

constexpr const char *kVersion = "1.0.0";

[[noreturn]] void usage(const char *prog) {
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

struct Options {
    bool list = false;
    bool recurse = false;
    int first_operand = 1;
};

// Option words run from argv[1] while they begin with '-'; there is no "--".
Options parseOptions(int argc, char **argv, const char *prog) {
    Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        for (const char *c = argv[i] + 1; *c != '\0'; ++c) {
            switch (*c) {
                case 'a':
                    show_all = 1;
                    break;
                case 'g':
                    v2format = hash_id = 1;
                    break;
                case 'l':
                    options.list = true;
                    break;
                case 'q':
                    verbose = 0;
                    break;
                case 'r':
                    options.recurse = true;
                    break;
                default:
                    usage(prog);
            }
        }
    }
    options.first_operand = i;
    return options;
}

// Describes one operand and, under -l, lists it. Returns false when the
// operand could not be read or its directory could not be opened.
bool scanOperand(const char *operand, const Options &options) {
    struct stat st;
    if (lstat(operand, &st) != 0) {
        printError(operand, errno);
        return false;
    }
    listObject(operand, st);
    if (S_ISDIR(st.st_mode) && options.list) {
        return processDir(nullptr, operand, options.recurse) == 0;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string invoked = argc > 0 ? argv[0] : "treescan";
    const char *prog = basename(invoked.data());
    if (argc <= 1) usage(prog);

    const Options options = parseOptions(argc, argv, prog);
    if (verbose) printHeader();
    int status = 0;
    for (int i = options.first_operand; i < argc; ++i) {
        if (!scanOperand(argv[i], options)) status = 1;
    }
    if (verbose) printTrailer();
    finish(status);
}

/*
 * Turns the command line into Options and runs the scan of its operands. parseOptions fills the
 * flags, the -o file and the -E/-X sources in command-line order and marks where operands start.
 * loadPatterns then turns those sources into exclude patterns. openOutput either opens the -o file
 * or, under -c, reads back the scan already in it and fills a Continuation. scanOperands takes
 * that Continuation to skip the operands already done and to resume the one that was cut short.
 * readingThreads separately picks the reading thread count from TREESCAN_THREADS.
 */
#include "fileinfo/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fileinfo/output_buffer.h"
#include "fileinfo/walker.h"

namespace {

// The version that usage prints.
constexpr const char *kVersion = "1.0.0";

// The reading threads when TREESCAN_THREADS is unset. Threads that wait on
// storage cost little, and a file system with a round trip per entry gains up
// to 24 and more (4 took 4.2 s, 16 took 1.1 s on the benchmark's FUSE tree);
// on 2 cores a warm tree gains from 3 on, and 16 stay within 5% of the best.
constexpr unsigned kAutomaticThreads = 16;
// The largest TREESCAN_THREADS value accepted.
constexpr unsigned kMaxThreads = 1024;

}  // namespace

// Prints the version and option summary, then ends through finish(1).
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

// Returns 0 and copies the text into invalid for a bad value. At most four digits are read, so the
// sum cannot overflow; "0016" gives 16, while "2000" (over 1024), "0" and "12a" are refused.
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

namespace {

// A letter that stands alone; false for one that is not an option.
bool setFlag(char letter, Options &options) {
    // -g turns on both the v2 format and the hashed pathid; -q clears verbose.
    ScanSettings &settings = options.settings;
    switch (letter) {
        case 'a':
            settings.show_all = 1;
            return true;
        case 'c':
            options.continue_scan = true;
            return true;
        case 'e':
            settings.listing_failures = 1;
            return true;
        case 'g':
            settings.v2format = settings.hash_id = 1;
            return true;
        case 'l':
            options.list = true;
            return true;
        case 'q':
            settings.verbose = 0;
            return true;
        case 'r':
            options.recurse = true;
            return true;
        case 'x':
            options.scope.one_file_system = true;
            return true;
        default:
            return false;
    }
}

// The letters that take the next word as their value.
struct ValueLetter {
    char letter;
    void (*set)(Options &options, const char *value);
};

// -E and -X append to one list, so loadPatterns adds patterns in command-line order.
constexpr ValueLetter kValueLetters[] = {
    {'o', [](Options &options, const char *value) { options.output_file = value; }},
    {'E', [](Options &options, const char *value) { options.pattern_sources.emplace_back('E', value); }},
    {'X', [](Options &options, const char *value) { options.pattern_sources.emplace_back('X', value); }},
};

const ValueLetter *valueLetter(char letter) {
    for (const ValueLetter &known : kValueLetters) {
        if (known.letter == letter) return &known;
    }
    return nullptr;
}

}  // namespace

// Options end at the first word without a leading '-'. Letters may be bundled, and each value
// letter takes the next word in turn, so "-oE out pat" sets the output to out and adds the pattern
// pat. It returns false for an unknown letter or a value letter with no word left.
bool parseOptions(int argc, char **argv, Options &options) {
    int next = 1;
    while (next < argc && argv[next][0] == '-') {
        const char *word = argv[next++];
        for (const char *c = word + 1; *c != '\0'; ++c) {
            if (const ValueLetter *letter = valueLetter(*c)) {
                if (next == argc) return false;
                letter->set(options, argv[next++]);
            } else if (!setFlag(*c, options)) {
                return false;
            }
        }
    }
    // Index of the first operand, read by openToGoOn and scanOperands.
    options.first_operand = next;
    return true;
}

namespace {

// "PROGRAM: where: what" on standard error; false.
bool complain(std::string_view where, std::string_view what) {
    reportError(std::string(programName()) + ": " + std::string(where), what);
    return false;
}

bool addPattern(ExcludePatterns &patterns, std::string_view pattern, std::string_view where) {
    // Checked before add, since a NUL would cut the pattern short wherever it is later read as a C
    // string.
    if (pattern.find('\0') != std::string_view::npos) return complain(where, "a pattern holds a NUL byte");
    // When add refuses, an empty pattern gets its own message and any other gets the length limit.
    if (patterns.add(pattern)) return true;
    if (pattern.empty()) return complain(where, "empty pattern");
    return complain(where, "pattern longer than " +
                               std::to_string(ExcludePatterns::kLongestPattern) + " bytes");
}

// The whole of the file name, read with every call checked.
bool readWhole(const char *name, std::string &text) {
    // Appends to text; reads interrupted by a signal are retried, and any other read error closes
    // the descriptor and complains.
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return complain(name, std::strerror(errno));
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int err = errno;
            close(fd);
            return complain(name, std::strerror(err));
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}

// One pattern a line, as du -X and ncdu -X read them; empty lines are none.
bool addPatternFile(ExcludePatterns &patterns, const char *name) {
    std::string text;
    if (!readWhole(name, text)) return false;
    std::size_t number = 0;
    // Empty lines still count toward the line number, so messages name the true line; a last line
    // without a newline is still read.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++number;
        const std::string_view line(text.data() + start, end - start);
        if (!line.empty() &&
            !addPattern(patterns, line, std::string(name) + ": line " + std::to_string(number))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Opens the -o file for -c: reads back the scan it holds (a file that is not
// there yet holds none), and cuts it after its last whole record.
Opened openToGoOn(const Options &options, int argc, char **argv, Continuation &from) {
    // O_CREAT lets -c start on a file that does not exist yet, which reads back as no scan.
    const char *file = options.output_file;
    int fd;
    do {
        fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        reportError(std::string(programName()) + ": " + file, errno);
        if (fd >= 0) close(fd);
        return Opened::kFailed;
    }
    // Only a regular file can be read back, truncated and written on in place.
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        complain(file, "-c goes on with a scan in a regular file only");
        return Opened::kFailed;
    }
    const std::vector<std::string_view> operands(argv + options.first_operand, argv + argc);
    from = readForContinuing(fd, options.settings, options.list, options.recurse, operands);
    switch (from.verdict) {
        case Continuation::Verdict::kComplete:
            close(fd);
            complain(file, "holds a whole scan already; left as it is");
            return Opened::kComplete;
        case Continuation::Verdict::kRefused:
            close(fd);
            complain(file, "cannot go on with it: " + from.why + "; left as it is");
            return Opened::kFailed;
        case Continuation::Verdict::kGoOn:
            break;
    }
    // Cutting at keep and seeking there makes new records follow the last whole record; a seek
    // that lands elsewhere counts as failure.
    if (ftruncate(fd, from.keep) != 0 || lseek(fd, from.keep, SEEK_SET) != from.keep) {
        reportError(std::string(programName()) + ": " + file, errno);
        close(fd);
        return Opened::kFailed;
    }
    // The scan's output now goes to this descriptor.
    outUseFile(fd, file);
    return Opened::kScan;
}

}  // namespace

bool loadPatterns(Options &options) {
    for (const auto &[letter, value] : options.pattern_sources) {
        const bool added = letter == 'E' ? addPattern(options.scope.patterns, value, "-E")
                                         : addPatternFile(options.scope.patterns, value);
        if (!added) return false;
    }
    return true;
}

// -c needs the -o file and verbose records to go on from. Without -c, a run that names no -o file
// still gets kScan.
Opened openOutput(const Options &options, int argc, char **argv, Continuation &from) {
    if (options.continue_scan) {
        if (!options.writesFile()) {
            reportError(programName(), "-c goes on with the scan in the file that -o names");
            return Opened::kFailed;
        }
        if (!options.settings.verbose) {
            reportError(programName(), "-c: a scan under -q writes no records to go on from");
            return Opened::kFailed;
        }
        return openToGoOn(options, argc, argv, from);
    }
    return !options.writesFile() || outOpenFile(options.output_file) ? Opened::kScan
                                                                     : Opened::kFailed;
}

int scanOperands(int argc, char **argv, const Options &options, ScanListing &listing,
                 Walker &walker, const Continuation &from) {
    // A continued scan whose earlier part already failed keeps status 1.
    int status = from.failed ? 1 : 0;
    // Operands the earlier scan finished are skipped.
    for (int i = options.first_operand + static_cast<int>(from.point.operand); i < argc; ++i) {
        const char *operand = argv[i];
        // The index names the operand to the other ranks of treescan-mpi.
        const auto index = static_cast<std::size_t>(i - options.first_operand);
        // The operand the earlier scan stopped in resumes from its saved levels instead of being
        // listed again.
        if (index == from.point.operand && !from.point.levels.empty()) {
            if (walker.resume(operand, index, from.point.levels) != 0) status = 1;
            continue;
        }
        struct stat st;
        // lstat, so a symbolic link given as an operand is listed itself and not followed.
        if (lstat(operand, &st) != 0) {
            listing.printError(operand, errno);
            status = 1;
            continue;
        }
        listing.listObject(operand, st);
        // A directory operand is walked only under -l.
        if (S_ISDIR(st.st_mode) && options.list && walker.processDir(nullptr, operand, index) != 0)
            status = 1;
    }
    // Under -e a scan that misses part of the tree never passes for a whole one.
    if (options.settings.listing_failures && listing.unlisted != 0) status = 1;
    return status;
}

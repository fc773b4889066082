// treescan-diff: compares two scan result streams of one tree by path and
// writes what changed. Exit status 0: the scans are equal; 1: they differ;
// 2: bad usage, a damaged or unreadable scan, or any other failure.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "scandiff/columns.h"
#include "scandiff/compare.h"
#include "scandiff/diff_record.h"
#include "scandiff/failure.h"
#include "scandiff/memory_budget.h"
#include "scandiff/output.h"
#include "scandiff/scan_input.h"

namespace {

constexpr int kEqual = 0, kDifferent = 1, kTrouble = 2;
constexpr const char *kUsage = "usage: treescan-diff [-a] OLD NEW\n";
// What a result line usually takes in the result's sorter.
constexpr std::size_t kTypicalResultLine = 160;

struct Options {
    bool with_atime = false;
    std::string old_name, new_name;
};

void complain(const std::string &message) {
    std::fprintf(stderr, "treescan-diff: %s\n", message.c_str());
}

// Option words come first: "-a" (letters may repeat), "--" ends them; "-" is
// an operand. Complains and returns false on anything else.
bool parseOptions(int argc, char **argv, Options &options) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.find_first_not_of('a', 1) != std::string::npos) {
            complain("unknown option " + word);
            return false;
        }
        options.with_atime = true;
    }
    if (argc - i != 2) {
        complain(argc - i < 2 ? "two scans to compare are needed" : "too many operands");
        return false;
    }
    options.old_name = argv[i];
    options.new_name = argv[i + 1];
    if (options.old_name == "-" && options.new_name == "-") {
        complain("only one of the two scans can be standard input");
        return false;
    }
    return true;
}

// Runs read on scan, turning every failure into its message.
void readCatching(ScanInput &scan, std::string &failure) {
    try {
        scan.read();
    } catch (const Failure &f) {
        failure = f.what();
    } catch (const std::bad_alloc &) {
        failure = scan.name() + ": out of memory";
    } catch (const std::exception &e) {
        failure = scan.name() + ": " + e.what();
    }
}

// Reads both scans at once, one on each core. Returns the failures, the old
// scan's first, so that two damaged scans are both named.
std::vector<std::string> readBoth(ScanInput &old_scan, ScanInput &new_scan) {
    std::string old_failure, new_failure;
    std::thread old_reader(readCatching, std::ref(old_scan), std::ref(old_failure));
    readCatching(new_scan, new_failure);
    old_reader.join();
    std::vector<std::string> failures;
    if (!old_failure.empty()) failures.push_back(old_failure);
    if (!new_failure.empty()) failures.push_back(new_failure);
    return failures;
}

// Writes the result: header, the lines in path order, the counts.
void writeResult(Output &out, int columns, RecordSorter &lines, const DiffCounts &counts) {
    out.write("@ScanDiff\n@Version 1.1\n@change|columns|");
    out.write(columnLine(columns));
    out.write("\n");
    std::string_view record;
    while (lines.next(record)) out.write(diffLineOf(record));
    out.write("@added|removed|changed|unlisted\n" + std::to_string(counts.added) + "|" +
              std::to_string(counts.removed) + "|" + std::to_string(counts.changed) + "|" +
              std::to_string(counts.unlisted) + "\n");
    out.flush();
}

// Everything after the command line; the exit status.
int compare(const Options &options) {
    const std::size_t budget = memoryBudget();
    ScanInput old_scan(options.old_name, budget / 2);
    ScanInput new_scan(options.new_name, budget / 2);
    const std::vector<std::string> failures = readBoth(old_scan, new_scan);
    for (const std::string &failure : failures) complain(failure);
    if (!failures.empty()) return kTrouble;

    // Scans that stayed in memory keep their room until the end.
    const std::size_t held = old_scan.memoryHeld() + new_scan.memoryHeld();
    const std::size_t result_budget = std::max(budget / 4, budget > held ? budget - held : 0);
    RecordSorter lines(diffOrder(), result_budget, kTypicalResultLine);
    const DiffCounts counts = compareScans(old_scan, new_scan, options.with_atime, lines);
    lines.finish();
    Output out;
    writeResult(out, new_scan.columns(), lines, counts);
    return counts.any() ? kDifferent : kEqual;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return kTrouble;
    }
    try {
        return compare(options);
    } catch (const Failure &failure) {
        complain(failure.what());
    } catch (const std::bad_alloc &) {
        complain("out of memory");
    } catch (const std::exception &e) {
        complain(e.what());
    }
    return kTrouble;
}

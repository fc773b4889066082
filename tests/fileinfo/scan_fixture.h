// Runs the treescan binary over a fresh temporary tree and compares what it
// writes with the reference model.
#ifndef TESTS_FILEINFO_SCAN_FIXTURE_H
#define TESTS_FILEINFO_SCAN_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/run_program.h"
#include "../support/temp_tree.h"
#include "reference_scan.h"

// Whether the scanner under test reads ahead on worker threads, as it does
// unless TREESCAN_THREADS says 1.
inline bool readsAhead() {
    const char *threads = std::getenv("TREESCAN_THREADS");
    return threads == nullptr || std::string(threads) != "1";
}

// The scanner under test: treescan, or the command that TREESCAN_TEST_SCANNER
// holds, words separated by spaces (run-mpi, its ranks and treescan-mpi),
// which must write what treescan writes.
inline std::vector<std::string> scannerCommand() {
    const char *other = std::getenv("TREESCAN_TEST_SCANNER");
    if (other == nullptr || *other == '\0') return {TREESCAN_PATH};
    std::vector<std::string> words;
    std::string text = other;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        if (space > at) words.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    return words;
}

inline bool scannerIsTreescan() {
    return scannerCommand() == std::vector<std::string>{TREESCAN_PATH};
}

// Runs a scanner: treescan, or another command that writes what it writes
// (run-mpi and its arguments). A command of several words gets the limits as variables,
// for the scanning processes alone.
inline testing_support::RunResult runScannerCommand(std::vector<std::string> command,
                                                    const std::vector<std::string> &args,
                                                    testing_support::RunOptions options) {
    if (command.size() > 1) {
        for (const auto &[resource, value] : options.limits) {
            const char *name = resource == RLIMIT_NOFILE  ? "TREESCAN_TEST_NOFILE"
                               : resource == RLIMIT_STACK ? "TREESCAN_TEST_STACK_KIB"
                                                          : "TREESCAN_TEST_OTHER_LIMIT";
            const rlim_t shown = resource == RLIMIT_STACK ? value / 1024 : value;
            options.env.push_back(std::string(name) + "=" + std::to_string(shown));
        }
        options.limits.clear();
    }
    const std::string program = command[0];
    command.erase(command.begin());
    command.insert(command.end(), args.begin(), args.end());
    return testing_support::runProgram(program, command, options);
}

// Runs the scanner under test.
inline testing_support::RunResult runScanner(const std::vector<std::string> &args,
                                             testing_support::RunOptions options) {
    return runScannerCommand(scannerCommand(), args, std::move(options));
}

inline testing_support::RunOptions asNobody() {
    testing_support::RunOptions options;
    options.drop_privileges = true;
    return options;
}

class ScanTest : public ::testing::Test {
  protected:
    // Runs treescan with args in the tree's root folder.
    testing_support::RunResult run(const std::vector<std::string> &args,
                                   testing_support::RunOptions options = {}) const {
        if (options.cwd.empty()) options.cwd = tree.root();
        return runScanner(args, options);
    }

    // Calls f with the working directory set to the tree's root.
    template <typename F>
    auto inRoot(F f) const {
        struct Restore {
            std::string dir;
            ~Restore() { (void)chdir(dir.c_str()); }
        } restore{getCwd()};
        if (chdir(tree.root().c_str()) != 0) throw std::runtime_error("chdir");
        return f();
    }

    static std::string getCwd() {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
    }

    // Reading a folder for the first time may update its access time; one
    // read beforehand lets the program and the model see the same times.
    void settle(const std::vector<std::string> &operands, const reference::Options &options) const {
        inRoot([&] { return reference::scan(operands, options); });
    }

    // Runs treescan with the option word that options describe and expects
    // exactly the bytes and the status of the reference model.
    void expectSameAsModel(const std::vector<std::string> &operands, reference::Options options,
                           testing_support::RunOptions run_options = {}) const {
        std::string word = "-";
        if (options.all) word += 'a';
        if (options.ids) word += 'g';
        if (options.list) word += 'l';
        if (options.recurse) word += 'r';
        if (options.quiet) word += 'q';
        if (options.unlisted) word += 'e';
        if (options.one_fs) word += 'x';
        std::vector<std::string> args{word};
        for (const std::string &pattern : options.patterns) {
            args.push_back("-E");
            args.push_back(pattern);
        }
        args.insert(args.end(), operands.begin(), operands.end());

        run_options.drop_privileges = options.unprivileged;
        settle(operands, options);
        const auto actual = run(args, run_options);
        const auto expected = inRoot([&] { return reference::scan(operands, options); });
        EXPECT_EQ(actual.out, expected.out);
        EXPECT_EQ(actual.err, expected.err);
        EXPECT_EQ(actual.exit_code, expected.status);
    }

    testing_support::TempTree tree;
};

#endif

// Runs the treescan binary over a fresh temporary tree and compares what it
// writes with the reference model.
#ifndef TESTS_FILEINFO_SCAN_FIXTURE_H
#define TESTS_FILEINFO_SCAN_FIXTURE_H

#include <gtest/gtest.h>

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
        return testing_support::runProgram(TREESCAN_PATH, args, options);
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
        std::vector<std::string> args{word};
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

// Runs treescan over a temporary tree and treescan-diff over the scans it
// wrote, with a chosen environment and standard input.
#ifndef TESTS_SCANDIFF_DIFF_FIXTURE_H
#define TESTS_SCANDIFF_DIFF_FIXTURE_H

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "../support/run_program.h"
#include "../support/temp_tree.h"

// How treescan-diff gets its standard input: none, a redirected file, or a pipe.
enum class Input { kNone, kFile, kPipe };

struct DiffRun {
    DiffRun(std::vector<std::string> args_, std::vector<std::string> env_ = {},
            Input input_ = Input::kNone, std::string input_file_ = "")
        : args(std::move(args_)), env(std::move(env_)), input(input_), input_file(input_file_) {}

    std::vector<std::string> args;
    std::vector<std::string> env;  // NAME=value
    Input input;
    std::string input_file;
};

inline std::string header(int columns) {
    return std::string("@ScanDiff\n@Version 1.1\n@change|columns|") +
           "filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|" +
           (columns == 13 ? "pathid|" : "") + "path\n";
}

inline std::string counts(int added, int removed, int changed, int unlisted = 0) {
    return "@added|removed|changed|unlisted\n" + std::to_string(added) + "|" +
           std::to_string(removed) + "|" + std::to_string(changed) + "|" +
           std::to_string(unlisted) + "\n";
}

// The record or error line of path in a scan, without its line feed; "" when
// the scan holds no such line or more than one.
inline std::string lineOf(const std::string &scan, const std::string &path) {
    const std::string tail = "|" + path + "\n";
    const std::size_t at = scan.find(tail);
    if (at == std::string::npos || scan.find(tail, at + 1) != std::string::npos) return "";
    const std::size_t start = scan.rfind('\n', at) + 1;
    return scan.substr(start, at + tail.size() - 1 - start);
}

inline int entriesIn(const std::string &folder) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent *entry = readdir(dir)) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++count;
    }
    closedir(dir);
    return count;
}

class DiffTest : public ::testing::Test {
  protected:
    // Runs treescan in the tree's root as the unprivileged user, so that
    // permissions bite, and keeps what it wrote as the file files/name.
    std::string scan(const std::string &name, const std::vector<std::string> &args) {
        testing_support::RunOptions options;
        options.cwd = tree.root();
        options.drop_privileges = true;
        const auto result = testing_support::runProgram(TREESCAN_PATH, args, options);
        EXPECT_EQ(result.err, "") << name;
        save(name, result.out);
        return result.out;
    }

    void save(const std::string &name, const std::string &text) const {
        std::ofstream(files.path(name), std::ios::binary) << text;
    }

    std::string file(const std::string &name) const { return files.path(name); }

    static testing_support::RunResult diff(const DiffRun &run,
                                           testing_support::RunOptions options = {}) {
        std::vector<std::string> argv;
        if (run.input == Input::kFile) {
            argv = {"-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh", run.input_file};
        } else if (run.input == Input::kPipe) {
            argv = {"-c", "f=$1; shift; cat \"$f\" | \"$@\"", "sh", run.input_file};
        }
        if (run.input != Input::kNone) argv.push_back("/usr/bin/env");
        argv.insert(argv.end(), run.env.begin(), run.env.end());
        argv.push_back(TREESCAN_DIFF_PATH);
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        const char *program = run.input == Input::kNone ? "/usr/bin/env" : "/bin/sh";
        return testing_support::runProgram(program, argv, options);
    }

    static testing_support::RunResult diff(const std::vector<std::string> &args) {
        return diff(DiffRun{args});
    }

    testing_support::TempTree tree;   // what treescan scans
    testing_support::TempTree files;  // the scans, and folders for temporary files
};

#endif

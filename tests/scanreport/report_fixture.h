// A real tree made for the reports, what lstat says of it computed here on
// its own, and the helpers to run treescan and treescan-report over it and
// read their text back.
#ifndef TESTS_SCANREPORT_REPORT_FIXTURE_H
#define TESTS_SCANREPORT_REPORT_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_program.h"
#include "../support/temp_tree.h"

// What the test's own walk finds: sizes as du --apparent-size -b -l counts
// them (every object, every hard link), directories that the scanning user
// cannot list counted without their contents.
struct Use {
    std::uint64_t entries = 0, bytes = 0;
    bool operator==(const Use &o) const { return entries == o.entries && bytes == o.bytes; }
};

struct DirTruth {
    std::uint64_t bytes = 0, entries = 0;
    bool incomplete = false;
};

struct Truth {
    std::map<std::string, DirTruth> dirs;  // by path as scanned
    std::map<std::uint32_t, Use> owners, groups;
    std::vector<std::pair<std::uint64_t, std::string>> files;  // size, path
    std::map<std::string, std::uint32_t> types;                // path -> st_mode & S_IFMT
    std::int64_t reference_day = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>>
        file_days;  // mtime day, max(mtime, atime) day
};

// Walks path (shown as shown) with lstat; unlistable: paths shown whose
// contents the scanner's user cannot read. Returns the subtree's totals.
DirTruth walkTree(const std::string &path, const std::string &shown,
                  const std::set<std::string> &unlistable, Truth &truth);

std::int64_t floorDay(std::int64_t seconds);

// Whitespace-separated words of a line.
std::vector<std::string> wordsOf(const std::string &line);
// The line after its first n words and the blank after them.
std::string afterWords(const std::string &line, std::size_t n);
// The rows of the text table titled title (no heading, no note).
std::vector<std::string> tableRows(const std::string &report, const std::string &title);
// The number a cell shows, without a lower-bound mark.
std::uint64_t numberOf(const std::string &cell);

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

#endif

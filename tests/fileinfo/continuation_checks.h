// A scan cut off anywhere goes on where it stopped (-c) and writes the file an
// uninterrupted scan writes, byte for byte. The file is cut at points spread
// over its stream, right after a line break inside a name and in the middle
// of the line after it, and once with a tail of NUL bytes where its size was
// recorded but its data was not (a crash of the machine on some file systems).
#ifndef TESTS_FILEINFO_CONTINUATION_CHECKS_H
#define TESTS_FILEINFO_CONTINUATION_CHECKS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "stream_checks.h"

namespace continuation {

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Where to cut whole: count points spread over it, and where a line does not
// begin a record (it goes on with the path of the line before): right after
// that line break and in the middle of the line.
inline std::vector<std::size_t> cutPoints(const std::string &whole, int count, bool ids) {
    std::vector<std::size_t> cuts;
    for (int k = 1; k <= count; ++k) cuts.push_back(whole.size() * k / (count + 1));
    std::size_t line_start = 0;
    for (int line = 1; line_start < whole.size(); ++line) {
        const std::size_t end = whole.find('\n', line_start);
        if (end == std::string::npos) break;
        const std::string_view text(whole.data() + line_start, end - line_start);
        if (line > 4 && text[0] != '@' && !stream_checks::checkLine(text, ids).empty()) {
            cuts.push_back(line_start);
            cuts.push_back(line_start + text.size() / 2);
            break;
        }
        line_start = end + 1;
    }
    return cuts;
}

// Scans operands with word into file in the fixture's tree, going on with
// what file holds when go_on.
inline testing_support::RunResult scanInto(const testing_support::TempTree &tree,
                                           const std::string &file,
                                           std::string word, const std::vector<std::string> &operands,
                                           bool go_on, testing_support::RunOptions options = {}) {
    if (go_on) word += 'c';
    std::vector<std::string> args{word, "-o", file};
    args.insert(args.end(), operands.begin(), operands.end());
    options.cwd = tree.root();
    return runScanner(args, options);
}

// The file an uninterrupted scan writes, once access times have settled.
inline std::string wholeScan(const testing_support::TempTree &tree, const std::string &word,
                             const std::vector<std::string> &operands, int &status) {
    const std::string file = tree.path("whole.scan");
    scanInto(tree, file, word, operands, false);
    status = scanInto(tree, file, word, operands, false).exit_code;
    return readFile(file);
}

// Every cut of the whole scan goes on to the whole scan, with its status.
inline void expectGoesOnAfterCuts(const testing_support::TempTree &tree, const std::string &word,
                                  const std::vector<std::string> &operands, int count) {
    int status = 0;
    const std::string whole = wholeScan(tree, word, operands, status);
    const bool ids = word.find('g') != std::string::npos;
    const std::string file = tree.path("cut.scan");
    std::vector<std::pair<std::size_t, std::size_t>> cuts;  // where, NUL bytes after
    for (const std::size_t at : cutPoints(whole, count, ids)) cuts.push_back({at, 0});
    cuts.push_back({whole.size() / 2, 8192});
    for (const auto &[at, nuls] : cuts) {
        SCOPED_TRACE(word + " cut at byte " + std::to_string(at) + " of " +
                     std::to_string(whole.size()) + (nuls ? ", then NUL bytes" : ""));
        writeFile(file, whole.substr(0, at) + std::string(nuls, '\0'));
        const auto result = scanInto(tree, file, word, operands, true);
        EXPECT_EQ(result.exit_code, status) << result.err;
        const std::string went_on = readFile(file);
        EXPECT_TRUE(went_on == whole)
            << "differs from the whole scan at byte "
            << std::mismatch(went_on.begin(), went_on.end(), whole.begin(), whole.end()).first -
                   went_on.begin();
    }
}

}  // namespace continuation

#endif

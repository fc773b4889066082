// Every case of the shared corpus, read from a file descriptor, a FILE* and a
// socket that hands over a few bytes at a time.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "stream_dump.h"

namespace {

using stream_dump::Transport;

std::vector<std::string> corpusCases() {
    std::vector<std::string> names;
    DIR *dir = opendir(STREAMS_DIR);
    if (dir == nullptr) return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string suffix = ".stream";
        // The strict greater-than skips a file named only ".stream", which would give an empty
        // case name.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    closedir(dir);
    // readdir returns entries in no set order, so sorting keeps the generated test names and their
    // order the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

class Corpus : public ::testing::TestWithParam<std::tuple<std::string, Transport>> {};

// Each case pairs name.stream with name.expected: the dump of the stream through the chosen
// transport must equal the expected file byte for byte.
TEST_P(Corpus, DumpIsAsExpected) {
    const auto &[name, transport] = GetParam();
    const std::string base = std::string(STREAMS_DIR) + "/" + name;
    const std::string stream = stream_dump::readFile(base + ".stream");
    EXPECT_EQ(stream_dump::dumpThrough(transport, stream),
              stream_dump::readFile(base + ".expected"));
}

TEST(CorpusFolder, HoldsTheCases) {
    // A folder that cannot be opened makes corpusCases return an empty list, and this check then
    // fails instead of the suite silently running no cases.
    EXPECT_GE(corpusCases().size(), 80u) << STREAMS_DIR;
}

// Builds a legal gtest name: dashes become underscores and the transport's numeric value indexes
// kTransports, so that array's order has to line up with the Transport enumerators' values.
std::string caseName(const ::testing::TestParamInfo<Corpus::ParamType> &info) {
    static const char *const kTransports[] = {"fd", "file", "pieces"};
    std::string name = std::get<0>(info.param);
    std::replace(name.begin(), name.end(), '-', '_');
    return name + "_" + kTransports[static_cast<int>(std::get<1>(info.param))];
}

// Combine crosses every case with all three transports, so each stream yields three tests.
INSTANTIATE_TEST_SUITE_P(Streams, Corpus,
                         ::testing::Combine(::testing::ValuesIn(corpusCases()),
                                            ::testing::Values(Transport::kFileDescriptor,
                                                              Transport::kFilePointer,
                                                              Transport::kPieces)),
                         caseName);

}  // namespace

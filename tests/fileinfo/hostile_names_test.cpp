// Names no one should choose but anyone may: every byte value, the longest
// names, and the path limit crossed at every depth.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "continuation_checks.h"
#include "scan_fixture.h"
#include "tree_shapes.h"
#include "stream_checks.h"

namespace {

using HostileNames = ScanTest;

void touchAt(int dirfd, const std::string &name) {
    const int fd = openat(dirfd, name.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name.size();
    close(fd);
}

TEST_F(HostileNames, EveryByteValueAndTheLongestNames) {
    tree.dir("n");
    shapes::everyByte(tree, "n");

    reference::Options options;
    options.list = options.recurse = true;
    expectSameAsModel({"n"}, options);
    options.ids = options.all = true;
    expectSameAsModel({"n"}, options);
}

// Cut anywhere, a scan of hostile names goes on where it stopped: names with
// line breaks (with and without pathids), '|', bytes that are not UTF-8, and
// under -a links and a FIFO.
TEST_F(HostileNames, ScanCutAnywhereGoesOn) {
    tree.dir("n");
    shapes::everyByte(tree, "n");
    shapes::hostile(tree, "n/sub");
    for (const char *word : {"-lra", "-lrga"}) continuation::expectGoesOnAfterCuts(tree, word, {"n"}, 6);
}

// One chain of folders per band of 128 depths, shaped so that in each band
// every depth holds a file whose path is just over 4,095 characters.
TEST_F(HostileNames, PathLimitCrossedAtEveryDepth) {
    constexpr int kBand = 128;
    constexpr std::size_t kBandStart = 3840;  // a band's first folder path length
    std::map<std::string, int> crossing;      // path of each over-long file -> depth
    std::vector<std::string> operands;
    std::size_t folders = 0;  // below the operands

    for (int band = 0; band < 16; ++band) {
        // The last band needs every character: its operand is one long.
        const std::string top = band == 15 ? "t" : "c" + std::to_string(band);
        tree.dir(top);
        std::string operand = top;
        int fd = open(tree.path(top).c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        auto descend = [&](const std::string &name, std::string &path) {
            ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
            const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(child, 0);
            close(fd);
            fd = child;
            path += "/" + name;
            if (&path != &operand) ++folders;
        };
        if (band == 0) {
            // The operand itself is long: depth 1 already crosses the limit.
            while (operand.size() < kBandStart) {
                const std::size_t room = kBandStart - operand.size() - 1;
                descend(std::string(std::min<std::size_t>(room, 255), 'o'), operand);
            }
        }
        // Folders down to the band, their names long enough to bring the
        // path to kBandStart characters where the depths allow it.
        std::string path = operand;
        const int prefix_levels = band * kBand;
        for (int level = 1; level <= prefix_levels; ++level) {
            const int levels_left = prefix_levels - level;
            const std::size_t want =
                kBandStart > path.size() + 2 * static_cast<std::size_t>(levels_left) + 2
                    ? kBandStart - path.size() - 2 * static_cast<std::size_t>(levels_left) - 1
                    : 1;
            descend(std::string(std::min<std::size_t>(want, 255), 'p'), path);
        }
        const int first_depth = prefix_levels + 1;
        const int last_depth = first_depth + kBand - 1;
        for (int depth = first_depth; depth <= last_depth; ++depth) {
            const std::size_t over = path.size() + 1 < 4096 ? 4096 - path.size() - 1 : 1;
            const std::string name(std::max<std::size_t>(over, 1), 'f');
            ASSERT_LE(name.size(), 255u) << "depth " << depth;
            touchAt(fd, name);
            crossing[path + "/" + name] = depth;
            if (depth < last_depth) descend("a", path);
        }
        close(fd);
        operands.push_back(operand);
    }

    std::vector<std::string> args{"-lr"};
    args.insert(args.end(), operands.begin(), operands.end());
    const auto result = run(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");

    std::set<int> depths;
    std::size_t start = 0, records = 0;
    const std::string too_long = "0|||||||||36|File name too long|";
    while (start < result.out.size()) {
        const auto end = result.out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line(result.out.data() + start, end - start);
        start = end + 1;
        if (line == "@files|dir|other|bytes") break;
        if (line[0] == '@') continue;
        EXPECT_EQ(stream_checks::checkLine(line, false), "") << line.substr(0, 80);
        if (line.substr(0, too_long.size()) == too_long) {
            const auto found = crossing.find(std::string(line.substr(too_long.size())));
            ASSERT_NE(found, crossing.end()) << "unexpected: " << line.substr(0, 80);
            depths.insert(found->second);
        } else {
            ++records;
        }
    }
    EXPECT_EQ(records, operands.size() + folders);
    EXPECT_EQ(depths.size(), 2048u);
    EXPECT_EQ(*depths.begin(), 1);
    EXPECT_EQ(*depths.rbegin(), 2048);
    EXPECT_EQ(crossing.size(), 2048u);
}

}  // namespace

// The walker in process: reading ahead on worker threads reports exactly the
// events, in exactly the order, of the single-threaded walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "../support/temp_tree.h"
#include "fileinfo/walker.h"

namespace {

// Every event as one line, the status reduced to what identifies the object.
class Recorder final : public WalkConsumer {
  public:
    std::string events;

    void entry(std::string_view path, std::string_view name, const struct stat &st) override {
        add("entry", path, name) += ' ' + std::to_string(st.st_mode) + ' ' + std::to_string(st.st_ino) +
                                    ' ' + std::to_string(st.st_size) + '\n';
    }
    void entryFailed(std::string_view path, std::string_view name, int err) override {
        add("failed", path, name) += ' ' + std::to_string(err) + '\n';
    }
    void listingFailed(std::string_view path, std::string_view inside, int err) override {
        add("unlisted", path, inside) += ' ' + std::to_string(err) + '\n';
    }
    void loopRefused(std::string_view path, std::string_view ancestor) override {
        add("loop", path, ancestor) += '\n';
    }

  private:
    std::string &add(const char *kind, std::string_view path, std::string_view detail) {
        return events.append(kind).append(" [").append(path).append("] [").append(detail).append("]");
    }
};

struct Walk {
    std::string events;
    std::vector<int> results;
};

// Walks each operand in turn with one Walker, as the program does.
Walk walk(const std::vector<std::string> &operands, unsigned threads, bool recurse) {
    Recorder recorder;
    Walker walker(recorder, {recurse, threads});
    Walk result;
    for (const std::string &operand : operands) {
        errno = 0;
        const int status = walker.processDir(nullptr, operand.c_str());
        result.results.push_back(status == 0 ? 0 : errno);
    }
    result.events = recorder.events;
    return result;
}

void wide(const testing_support::TempTree &tree) {
    for (int d = 0; d < 40; ++d) {
        const std::string dir = "t/d" + std::to_string(d);
        tree.dir(dir);
        for (int f = 0; f < 60; ++f) tree.file(dir + "/f" + std::to_string(f), std::string(f, 'x'));
        tree.dir(dir + "/sub");
        tree.file(dir + "/sub/inner");
    }
}

void deep(const testing_support::TempTree &tree) {
    tree.chain("t", "level", 300, [](int fd, int level) {
        if (level % 7 != 0) return;
        for (const char *name : {"a", "b"}) close(openat(fd, name, O_CREAT | O_WRONLY, 0644));
        mkdirat(fd, "side", 0755);
    });
}

void hostile(const testing_support::TempTree &tree) {
    tree.dir("t/empty");
    tree.dir("t/a|b\nc");
    tree.file("t/a|b\nc/\xff\xfe name");
    tree.file("t/.profile");
    tree.symlink("empty", "t/link-to-dir");
    tree.symlink("/nonexistent", "t/dangling");
    tree.fifo("t/fifo");
    tree.dir("t/" + std::string(255, 'n'));
    tree.file("t/" + std::string(255, 'n') + "/" + std::string(255, 'm'));
}

// Walks the tree "t" that build makes, single-threaded and with 2 and 16
// threads, recursing and not, with the operand written two ways and a missing
// one after them.
void expectSameEventsWithThreads(void (*build)(const testing_support::TempTree &)) {
    testing_support::TempTree tree;
    tree.dir("t");
    build(tree);
    const std::vector<std::string> operands{tree.path("t"), tree.path("t") + "//", "/nonexistent"};
    for (const bool recurse : {true, false}) {
        const Walk single = walk(operands, 1, recurse);
        ASSERT_NE(single.events.find("entry ["), std::string::npos);
        EXPECT_EQ(single.results, (std::vector<int>{0, 0, ENOENT}));
        for (const unsigned threads : {2u, 16u}) {
            const Walk parallel = walk(operands, threads, recurse);
            EXPECT_EQ(parallel.results, single.results);
            EXPECT_TRUE(parallel.events == single.events)
                << threads << " threads, recurse " << recurse << ", first difference at byte "
                << std::mismatch(parallel.events.begin(), parallel.events.end(), single.events.begin(),
                                 single.events.end())
                           .first -
                       parallel.events.begin();
        }
    }
}

TEST(WalkerEvents, WideTree) {
    expectSameEventsWithThreads(wide);
}

TEST(WalkerEvents, DeepTree) {
    expectSameEventsWithThreads(deep);
}

TEST(WalkerEvents, HostileNames) {
    expectSameEventsWithThreads(hostile);
}

TEST(WalkerEvents, NullNameIsRefusedWithEinval) {
    Recorder recorder;
    Walker walker(recorder, {true, 16});
    errno = 0;
    EXPECT_EQ(walker.processDir("/", nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(recorder.events, "");
}

}  // namespace

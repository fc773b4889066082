// The walker in process: reading ahead on worker threads reports exactly the
// events, in exactly the order, of the single-threaded walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_tree.h"
#include "fileinfo/pipeline.h"
#include "fileinfo/walker.h"
#include "tree_shapes.h"
#include "walk_events.h"

namespace {

using namespace walk_events;

void wide(const testing_support::TempTree &tree) {
    shapes::wide(tree, "t", 40, 60);
}

void deep(const testing_support::TempTree &tree) {
    shapes::deep(tree, "t", 300);
}

void hostile(const testing_support::TempTree &tree) {
    shapes::hostile(tree, "t");
}

// Large directories at the top and deeper down.
void large(const testing_support::TempTree &tree) {
    shapes::large(tree, "t", 9000, 30);
    tree.dir("t/sub");
    tree.dir("t/sub/big");
    shapes::large(tree, "t/sub/big", 9000, 30);
}

// Walks the tree "t" that build makes, single-threaded, with 2 and 16
// threads, and with other walkers taking part of the work as other processes
// would, recursing and not, with the operand written two ways and a missing
// one after them.
void expectSameEventsWithThreads(void (*build)(const testing_support::TempTree &),
                                 bool expect_handoffs = false) {
    testing_support::TempTree tree;
    tree.dir("t");
    build(tree);
    const std::vector<std::string> operands{tree.path("t"), tree.path("t") + "//", "/nonexistent"};
    struct Mode {
        unsigned threads;
        unsigned ranks;
        walk::Limits limits;
    };
    const walk::Limits tiny = tinyLimits();
    // With tiny limits the read-ahead never holds more than its budget and
    // what each reader adds before it looks again: a run of names, or a
    // chunk's entries with their status.
    const std::size_t chunk_batch =
        tiny.chunk_bytes / 24 * (sizeof(walk::Entry) + 1) + tiny.chunk_bytes;
    const std::size_t most_ahead = tiny.read_ahead_bytes + 16 * chunk_batch;
    std::size_t held_most = 0;
    const auto watch = [&](walk::Pipeline &pipeline) {
        held_most = std::max(held_most, pipeline.readAheadBytes());
    };
    // No room to read ahead, and every directory large: no worker can take
    // the directories the writer reaches, and the writer must not wait for one.
    walk::Limits no_room;
    no_room.read_ahead_bytes = 0;
    no_room.large_listing = 1;
    std::size_t unanswered = 0;
    const auto count_waits = [&](walk::Pipeline &pipeline) {
        unanswered = std::max(unanswered, pipeline.unansweredWaits());
    };
    for (const bool recurse : {true, false}) {
        const Walk single = walk_events::walk(operands, 1, recurse);
        ASSERT_NE(single.events.find("entry ["), std::string::npos);
        EXPECT_EQ(single.results, (std::vector<int>{0, 0, ENOENT}));
        for (const Mode &mode : {Mode{2, 0, {}}, Mode{16, 0, {}}, Mode{2, 1, {}}, Mode{4, 3, {}},
                                 Mode{16, 0, tiny}, Mode{3, 2, tiny}, Mode{4, 2, no_room}}) {
            const bool tiny_mode = mode.limits.node_entries == tiny.node_entries;
            const bool no_room_mode = mode.limits.read_ahead_bytes == 0;
            std::function<void(walk::Pipeline &)> on_entry;
            if (tiny_mode) on_entry = watch;
            if (no_room_mode) on_entry = count_waits;
            const Walk parallel = walk_events::walk(operands, mode.threads, recurse, mode.ranks,
                                                    mode.limits, on_entry);
            EXPECT_EQ(parallel.results, single.results);
            EXPECT_EQ(parallel.ahead_after, 0u);
            EXPECT_TRUE(parallel.events == single.events)
                << mode.threads << " threads, " << mode.ranks << " other walkers, recurse "
                << recurse << ", first difference at byte "
                << std::mismatch(parallel.events.begin(), parallel.events.end(),
                                 single.events.begin(), single.events.end())
                           .first -
                       parallel.events.begin();
            if (expect_handoffs && recurse && mode.ranks > 0 && !no_room_mode) {
                EXPECT_GT(parallel.tasks, 0u);
            }
        }
    }
    EXPECT_LE(held_most, most_ahead);
    EXPECT_EQ(unanswered, 0u);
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

TEST(WalkerEvents, LargeDirectoriesSplitAmongWalkers) {
    expectSameEventsWithThreads(large, true);
}

// The writer reaches a large directory just after other processes took
// enough runs of its names for a worker to be due to read on, before any
// worker took it: what was read ahead of it comes first, the runs given away
// in their places, and then the writer reads on where the worker stopped.
// The caller plays the worker (serviceOne), so the order is always this one.
TEST(WalkerEvents, WriterReachesADirectoryDueToBeReadOn) {
    testing_support::TempTree tree;
    tree.dir("t");
    tree.file("t/a");
    tree.dir("t/large");
    tree.file("t/z");
    shapes::large(tree, "t/large", 5000, 1);
    const std::vector<std::string> operands{tree.path("t")};
    const Walk single = walk_events::walk(operands, 1, true);

    walk::Limits limits;
    limits.stat_first = 8;
    limits.node_names = 1500;  // a chunk or two of names
    limits.run_names = 256;
    Recorder recorder;
    WalkOptions options{true, 1};
    options.limits = limits;
    options.outside_readers = true;
    Walker walker(recorder, options);
    walk::Pipeline &pipeline = walker.pipeline();
    pipeline.acceptHandoffs([](std::uint64_t task) { ADD_FAILURE() << "cancelled " << task; });
    Recorder other_recorder;
    Walker other(other_recorder, {true, 1, std::uint64_t{1} << 32});
    std::map<std::uint64_t, std::string> tasks;
    recorder.on_entry = [&](std::string_view path, const struct stat &) {
        if (path != tree.path("t/large")) return;
        // A worker reads it until its names reach the cap; other processes
        // take every run of them, which makes it due to be read on.
        ASSERT_TRUE(pipeline.serviceOne());
        while (std::optional<walk::Handoff> task = pipeline.handOff()) {
            other_recorder.events.clear();
            EXPECT_EQ(other.processTask(*task, operands[0].c_str()), Walker::TaskResult::kDone);
            tasks[task->task] = other_recorder.events;
        }
        EXPECT_GT(tasks.size(), 2u);
    };
    EXPECT_EQ(walker.processDir(nullptr, operands[0].c_str(), 0), 0);
    EXPECT_TRUE(expandTasks(recorder.events, tasks) == single.events)
        << "first difference at byte "
        << std::mismatch(single.events.begin(), single.events.end(),
                         expandTasks(recorder.events, tasks).begin())
                   .first -
               single.events.begin();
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

// What the ranks of treescan-mpi say to each other, and what rank 0 makes of
// it, without MPI: messages that must be refused, words that arrive in either
// order, and what a rank keeps of the tasks it has walked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanmpi/link.h"
#include "scanmpi/protocol.h"
#include "scanmpi/rank_states.h"
#include "scanmpi/task_stream.h"

namespace {

using namespace scanmpi;

walk::Handoff run(std::string names, std::vector<unsigned char> types) {
    walk::Handoff task;
    task.task = 7;
    task.steps = {{"d", 12}};
    task.path = "t/d";
    task.whole = false;
    task.names = std::move(names);
    task.types = std::move(types);
    return task;
}

TEST(Protocol, HandoffsThatDoNotAddUpAreRefused) {
    struct Case {
        const char *what;
        walk::Handoff task;
        bool whole;
        bool accepted;
    };
    const std::string two("a\0b\0", 4);
    const std::vector<Case> cases{
        {"a run of two names", run(two, {8, 4}), false, true},
        {"more types than names", run(two, {8, 4, 8}), false, false},
        {"fewer types than names", run(two, {8}), false, false},
        {"a last name without its NUL", run(std::string("a\0b", 3), {8, 8}), false, false},
        {"an empty name", run(std::string("a\0\0", 3), {8, 8}), false, false},
        {"a directory whole with names", run(two, {8, 4}), true, false},
        {"a directory whole", run("", {}), true, true},
    };
    for (Case c : cases) {
        c.task.whole = c.whole;
        walk::Handoff decoded;
        EXPECT_EQ(decodeHandoff(encodeHandoff(c.task), decoded), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(decoded.names, c.task.names) << c.what;
        }
    }
    walk::Handoff decoded;
    const std::string whole = encodeHandoff(run(two, {8, 4}));
    EXPECT_FALSE(decodeHandoff(whole.substr(0, whole.size() - 1), decoded)) << "cut short";
}

TEST(Protocol, RecordsOfATaskStream) {
    std::string records;
    auto record = [&](Record kind, const std::string &payload) {
        records.push_back(static_cast<char>(kind));
        putBytes(records, payload);
    };
    std::string sub;
    putNumber(sub, 42);
    record(Record::kLines, "16384|0755|...\n");
    record(Record::kSubtask, sub);
    putNumber(sub, 43);  // a second number does no harm; the first counts
    record(Record::kSubtask, sub);
    std::vector<std::uint64_t> tasks;
    ASSERT_TRUE(subtasksOf(records, tasks));
    EXPECT_EQ(tasks, (std::vector<std::uint64_t>{42, 42}));

    struct Case {
        const char *what;
        std::string bytes;
    };
    std::string unknown = records;
    unknown.push_back('?');
    putBytes(unknown, "x");
    const std::vector<Case> damaged{
        {"cut inside a record", records.substr(0, records.size() - 3)},
        {"a kind nobody knows", unknown},
        {"a subtask without its number", std::string(1, static_cast<char>(Record::kSubtask)) +
                                             std::string("\2\0\0\0\0\0\0\0ab", 10)},
    };
    for (const Case &c : damaged) {
        tasks.clear();
        EXPECT_FALSE(subtasksOf(c.bytes, tasks)) << c.what;
    }
}

// A rank says it is idle after the task another rank gave it, before rank 0
// hears from the giver; or the other way round. Either way it ends idle.
TEST(Protocol, IdleAndGivenInEitherOrder) {
    RankStates ranks(3, 1);
    EXPECT_TRUE(ranks.idleRanks().empty()) << "no rank has said it is up";
    ranks.finished(1, 0);
    ranks.finished(2, 0);
    EXPECT_EQ(ranks.idleRanks(), (std::vector<int>{1, 2}));

    ranks.given(1, 7, "t/a", true);  // the giver's word first
    EXPECT_FALSE(ranks.idle(1));
    EXPECT_EQ(ranks.walking(1), std::vector<std::string>{"t/a"});
    ranks.finished(1, 7);
    EXPECT_TRUE(ranks.idle(1));
    EXPECT_TRUE(ranks.walking(1).empty());

    ranks.finished(2, 8);              // the idle word first
    ranks.given(2, 8, "t/b", false);   // then the word of the rank that gave it that task
    EXPECT_TRUE(ranks.idle(2));
    EXPECT_TRUE(ranks.walking(2).empty());
    ranks.given(2, 9, "t/c", false);
    EXPECT_FALSE(ranks.idle(2));

    // A rank that walks two tasks at once has room until it has two; the
    // tasks may end in any order, and each directory is avoided on its host
    // until its own task has ended. A rank that walks a directory whole
    // takes only runs besides.
    RankStates lanes(2, 2);
    lanes.finished(1, 0);
    lanes.given(1, 1, "t/a", false);
    EXPECT_TRUE(lanes.idle(1));
    EXPECT_TRUE(lanes.busy(1));
    EXPECT_FALSE(lanes.walksWhole(1));
    lanes.given(1, 2, "t/b", true);
    EXPECT_FALSE(lanes.idle(1));
    EXPECT_TRUE(lanes.walksWhole(1));
    EXPECT_EQ(lanes.walking(1), (std::vector<std::string>{"t/a", "t/b"}));
    lanes.finished(1, 2);
    EXPECT_TRUE(lanes.idle(1));
    EXPECT_FALSE(lanes.walksWhole(1));
    EXPECT_EQ(lanes.walking(1), std::vector<std::string>{"t/a"});
    lanes.finished(1, 1);
    EXPECT_FALSE(lanes.busy(1));
}

// A rank keeps what it counts of a task only until rank 0 has written all of
// it, whether the last credit comes while the task is still the current one
// or after.
TEST(Protocol, TasksWrittenWholeAreForgotten) {
    Link link;  // never started: what is sent waits in its queue
    TaskStream stream(link);
    const std::string line = "32768|0644|0|0|1|0|0|0|1|||t/f\n";
    // The task's number, its lines, and its end with five counts: one chunk.
    const std::uint64_t sent = 8 + (1 + 8 + line.size()) + (1 + 8 + 5 * 8);
    for (std::uint64_t task = 1; task <= 66; ++task) {
        stream.begin(task);
        stream.write(line);
        stream.end({});
        if (task % 2 == 0) {
            stream.credit(task, sent);      // while it is the current task
            stream.credit(task - 1, sent);  // once the next task has begun
        }
    }
    stream.begin(67);
    EXPECT_LE(stream.tasksHeld(), 3u);
}

}  // namespace

// The walker in process: reading ahead on worker threads reports exactly the
// events, in exactly the order, of the single-threaded walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

namespace {

// Every event as one line, the status reduced to what identifies the object.
class Recorder final : public WalkConsumer {
  public:
    std::string events;

    void entry(std::string_view path, std::string_view name, const struct stat &st) override {
        add("entry", path, name) += ' ' + std::to_string(st.st_mode) + ' ' +
                                    std::to_string(st.st_ino) + ' ' + std::to_string(st.st_size) +
                                    '\n';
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
    void handedOff(std::uint64_t task) override {
        add("handed off", std::to_string(task), "") += '\n';
    }

  private:
    std::string &add(const char *kind, std::string_view path, std::string_view detail) {
        return events.append(kind).append(" [").append(path).append("] [").append(detail).append(
            "]");
    }
};

struct Walk {
    std::string events;
    std::vector<int> results;
    std::size_t tasks = 0;  // parts of the walk that other walkers listed
};

// Other processes, played by threads: each takes what any walk of the scan can
// spare, walks it with a Walker of its own, and keeps the events of each task,
// which take the place where the task was handed off.
class LoopbackRanks {
  public:
    LoopbackRanks(unsigned ranks, unsigned threads, bool recurse, walk::Pipeline &main,
                  const std::vector<std::string> &operands)
        : operands_(operands) {
        pipelines_.push_back(&main);
        for (unsigned r = 0; r < ranks; ++r) {
            auto rank = std::make_unique<Rank>();
            rank->walker = std::make_unique<Walker>(
                rank->recorder, WalkOptions{recurse, threads, std::uint64_t{r + 1} << 32});
            pipelines_.push_back(&rank->walker->pipeline());
            ranks_.push_back(std::move(rank));
        }
        for (walk::Pipeline *pipeline : pipelines_) {
            pipeline->acceptHandoffs([this](std::uint64_t) { ++cancelled_; });
        }
        for (auto &rank : ranks_) rank->thread = std::thread([this, &rank] { serve(*rank); });
    }

    // Waits for every task once the scan's own walk is over.
    void finish() {
        main_done_ = true;
        for (auto &rank : ranks_) rank->thread.join();
    }

    // events with each handed-off task's events in its place, recursively.
    std::string expand(const std::string &events) const {
        std::string out;
        std::size_t start = 0;
        for (std::size_t end; (end = events.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = events.substr(start, end - start);
            if (line.rfind("handed off [", 0) == 0) {
                const auto task = std::stoull(line.substr(12, line.find(']') - 12));
                const auto found = tasks_.find(task);
                if (found == tasks_.end())
                    return out + "MISSING TASK " + std::to_string(task) + "\n";
                out += expand(found->second);
            } else {
                out += line + '\n';
            }
        }
        return out;
    }

    std::size_t tasks() const { return tasks_.size(); }
    int cancelled() const { return cancelled_; }

  private:
    struct Rank {
        Recorder recorder;
        std::unique_ptr<Walker> walker;
        std::thread thread;
    };

    std::optional<walk::Handoff> take() {
        for (walk::Pipeline *pipeline : pipelines_) {
            if (std::optional<walk::Handoff> task = pipeline->handOff()) return task;
        }
        return std::nullopt;
    }

    void serve(Rank &rank) {
        for (;;) {
            ++busy_;
            std::optional<walk::Handoff> task = take();
            if (!task) {
                --busy_;
                if (main_done_ && busy_ == 0) return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            rank.recorder.events.clear();
            const Walker::TaskResult result =
                rank.walker->processTask(*task, operands_[task->operand].c_str());
            EXPECT_EQ(result, Walker::TaskResult::kDone) << task->path;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                tasks_[task->task] = rank.recorder.events;
            }
            --busy_;
        }
    }

    const std::vector<std::string> &operands_;
    std::vector<walk::Pipeline *> pipelines_;
    std::vector<std::unique_ptr<Rank>> ranks_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::string> tasks_;
    std::atomic<bool> main_done_{false};
    std::atomic<int> busy_{0};
    std::atomic<int> cancelled_{0};
};

// Walks each operand in turn with one Walker, as the program does; with
// ranks, other walkers on threads of their own take part of the work.
Walk walk(const std::vector<std::string> &operands, unsigned threads, bool recurse,
          unsigned ranks = 0) {
    Recorder recorder;
    Walker walker(recorder, {recurse, threads});
    std::unique_ptr<LoopbackRanks> others;
    if (ranks > 0) {
        others =
            std::make_unique<LoopbackRanks>(ranks, threads, recurse, walker.pipeline(), operands);
    }
    Walk result;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        errno = 0;
        const int status = walker.processDir(nullptr, operands[i].c_str(), i);
        result.results.push_back(status == 0 ? 0 : errno);
    }
    result.events = recorder.events;
    if (others) {
        others->finish();
        EXPECT_EQ(others->cancelled(), 0);
        result.events = others->expand(recorder.events);
        result.tasks = others->tasks();
    }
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

void large(const testing_support::TempTree &tree) {
    // More entries than a worker reads ahead with their status, at the top
    // and deeper down, with subdirectories among them.
    for (const std::string dir : {"t", "t/sub/big"}) {
        if (dir != "t") {
            tree.dir("t/sub");
            tree.dir(dir);
        }
        const int fd = open(tree.path(dir).c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < 9000; ++i)
            close(openat(fd, ("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
        for (int i = 0; i < 30; ++i) mkdirat(fd, ("d" + std::to_string(i)).c_str(), 0755);
        close(fd);
    }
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
    };
    for (const bool recurse : {true, false}) {
        const Walk single = walk(operands, 1, recurse);
        ASSERT_NE(single.events.find("entry ["), std::string::npos);
        EXPECT_EQ(single.results, (std::vector<int>{0, 0, ENOENT}));
        for (const Mode mode : {Mode{2, 0}, Mode{16, 0}, Mode{2, 1}, Mode{4, 3}}) {
            const Walk parallel = walk(operands, mode.threads, recurse, mode.ranks);
            EXPECT_EQ(parallel.results, single.results);
            EXPECT_TRUE(parallel.events == single.events)
                << mode.threads << " threads, " << mode.ranks << " other walkers, recurse "
                << recurse << ", first difference at byte "
                << std::mismatch(parallel.events.begin(), parallel.events.end(),
                                 single.events.begin(), single.events.end())
                           .first -
                       parallel.events.begin();
            if (expect_handoffs && recurse && mode.ranks > 0) {
                EXPECT_GT(parallel.tasks, 0u);
            }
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

TEST(WalkerEvents, LargeDirectoriesSplitAmongWalkers) {
    expectSameEventsWithThreads(large, true);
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

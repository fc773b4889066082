// The walker in process, as the tests see it: every event it reports as one
// line, other processes played by threads that take what a walk can spare,
// and a walk of operands whose handed-off parts are put back in their places.
#ifndef TESTS_FILEINFO_WALK_EVENTS_H
#define TESTS_FILEINFO_WALK_EVENTS_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fileinfo/pipeline.h"
#include "fileinfo/walker.h"

namespace walk_events {

// Every event as one line, the status reduced to what identifies the object.
class Recorder final : public WalkConsumer {
  public:
    std::string events;

    // Runs on the writer's thread as each entry is reported, before the walk
    // enters it.
    std::function<void(std::string_view path, const struct stat &st)> on_entry;

    void entry(std::string_view path, std::string_view name, const struct stat &st) override {
        if (on_entry) on_entry(path, st);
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
    void notEntered(std::string_view path, std::string_view inside,
                    const NotEntered &reason) override {
        static const char *const kWhy[] = {"other file system", "pattern", "path limit", "loop"};
        add("not entered", path, inside) += std::string(" ") +
                                            kWhy[static_cast<int>(reason.why)] + " [" +
                                            std::string(reason.detail) + "]\n";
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
    std::size_t ahead_after = 0;  // read-ahead bytes still counted once the walk is over
    std::vector<int> results;
    std::size_t tasks = 0;  // parts of the walk that other walkers listed
};

// events with each handed-off task's events in its place, recursively.
inline std::string expandTasks(const std::string &events, const std::map<std::uint64_t, std::string> &tasks) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t end; (end = events.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = events.substr(start, end - start);
        if (line.rfind("handed off [", 0) == 0) {
            const auto task = std::stoull(line.substr(12, line.find(']') - 12));
            const auto found = tasks.find(task);
            if (found == tasks.end()) return out + "MISSING TASK " + std::to_string(task) + "\n";
            out += expandTasks(found->second, tasks);
        } else {
            out += line + '\n';
        }
    }
    return out;
}

// Other processes, played by threads: each takes what any walk of the scan can
// spare, walks it with a Walker of its own, and keeps the events of each task,
// which take the place where the task was handed off.
class LoopbackRanks {
  public:
    LoopbackRanks(unsigned ranks, WalkOptions options, walk::Pipeline &main,
                  const std::vector<std::string> &operands)
        : operands_(operands) {
        pipelines_.push_back(&main);
        for (unsigned r = 0; r < ranks; ++r) {
            auto rank = std::make_unique<Rank>();
            options.first_task = std::uint64_t{r + 1} << 32;
            rank->walker = std::make_unique<Walker>(rank->recorder, options);
            pipelines_.push_back(&rank->walker->pipeline());
            ranks_.push_back(std::move(rank));
        }
        // Each walker stands for a host of its own, as does this one.
        for (walk::Pipeline *pipeline : pipelines_) {
            pipeline->acceptHandoffs([this](std::uint64_t) { ++cancelled_; }, ranks + 1);
        }
        for (std::size_t r = 0; r < ranks_.size(); ++r) {
            // Every other walker asks first for a run of the largest
            // directory, as a rank's second lane does.
            ranks_[r]->thread = std::thread([this, r] { serve(*ranks_[r], r % 2 == 1); });
        }
    }

    // Waits for every task once the scan's own walk is over.
    void finish() {
        main_done_ = true;
        for (auto &rank : ranks_) rank->thread.join();
    }

    std::string expand(const std::string &events) const { return expandTasks(events, tasks_); }

    std::size_t tasks() const { return tasks_.size(); }
    int cancelled() const { return cancelled_; }

  private:
    struct Rank {
        Recorder recorder;
        std::unique_ptr<Walker> walker;
        std::thread thread;
    };

    std::optional<walk::Handoff> take(bool runs_first) {
        for (walk::Pipeline *pipeline : pipelines_) {
            if (runs_first) {
                if (std::optional<walk::Handoff> task = pipeline->handOff({}, true)) return task;
            }
            if (std::optional<walk::Handoff> task = pipeline->handOff()) return task;
        }
        return std::nullopt;
    }

    void serve(Rank &rank, bool runs_first) {
        for (;;) {
            ++busy_;
            std::optional<walk::Handoff> task = take(runs_first);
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

// How far a walk reads ahead when its limits are set to reach every stage of
// the pipeline on small trees: workers pause after a few entries, runs of
// names are short, and the read-ahead budget is full most of the time.
inline walk::Limits tinyLimits() {
    walk::Limits limits;
    limits.read_ahead_bytes = 48 << 10;
    limits.node_entries = 24;
    limits.publish_every = 5;
    limits.chunk_bytes = 1024;
    limits.stat_first = 6;
    limits.node_names = 96;
    limits.run_names = 16;
    return limits;
}

// Walks each operand in turn with one Walker, as the program does; with
// ranks, other walkers on threads of their own take part of the work.
// on_entry runs on the writer's thread at each entry, given the pipeline.
inline Walk walk(const std::vector<std::string> &operands, unsigned threads, bool recurse,
          unsigned ranks = 0, walk::Limits limits = {},
          std::function<void(walk::Pipeline &)> on_entry = {}) {
    Recorder recorder;
    WalkOptions options{recurse, threads};
    options.limits = limits;
    Walker walker(recorder, options);
    if (on_entry) {
        recorder.on_entry = [&](std::string_view, const struct stat &) {
            on_entry(walker.pipeline());
        };
    }
    std::unique_ptr<LoopbackRanks> others;
    if (ranks > 0) {
        others = std::make_unique<LoopbackRanks>(ranks, options, walker.pipeline(), operands);
    }
    Walk result;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        errno = 0;
        const int status = walker.processDir(nullptr, operands[i].c_str(), i);
        result.results.push_back(status == 0 ? 0 : errno);
    }
    result.events = recorder.events;
    result.ahead_after = walker.pipeline().readAheadBytes();
    if (others) {
        others->finish();
        EXPECT_EQ(others->cancelled(), 0);
        result.events = others->expand(recorder.events);
        result.tasks = others->tasks();
    }
    return result;
}

}  // namespace walk_events

#endif

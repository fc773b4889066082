#include "scanmpi/servicer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "fileinfo/pipeline.h"
#include "scanmpi/protocol.h"

namespace scanmpi {

namespace {

// Tasks of each lane are numbered from a base of its own; it leaves out what
// the scan leaves out, as this host sees it. The lanes share the rank's
// reading threads and the read-ahead that one walk may hold.
WalkOptions walkOptions(const Options &options, unsigned threads, int rank, unsigned lane) {
    const unsigned lane_threads = (threads + kTasksAtOnce - 1) / kTasksAtOnce;
    WalkOptions walk{options.recurse, lane_threads,
                     static_cast<std::uint64_t>(rank) << 40 | static_cast<std::uint64_t>(lane) << 32};
    walk.scope = &options.scope;
    walk.limits.read_ahead_bytes /= kTasksAtOnce;
    return walk;
}

}  // namespace

Servicer::Servicer(Link &link, const Options &options, unsigned threads, int rank, char **operands,
                   std::size_t operand_count, bool tell_requests)
    : link_(link),
      operands_(operands),
      operand_count_(operand_count),
      tell_requests_(tell_requests) {
    for (unsigned lane = 0; lane < kTasksAtOnce; ++lane) {
        lanes_.push_back(
            std::make_unique<Lane>(link, options, walkOptions(options, threads, rank, lane)));
    }
}

int Servicer::run() {
    for (const auto &lane : lanes_) {
        lane->walker.pipeline().acceptHandoffs([this](std::uint64_t task) {
            std::string payload;
            putNumber(payload, task);
            link_.send(0, kCancel, std::move(payload));
        });
    }
    link_.start([this](int source, int tag,
                       std::string payload) { onMessage(source, tag, std::move(payload)); },
                [this] { eachTurn(); });
    sendIdle(0);
    std::vector<std::thread> others;
    for (std::size_t lane = 1; lane < lanes_.size(); ++lane) {
        others.emplace_back([this, lane] { serve(*lanes_[lane]); });
    }
    serve(*lanes_[0]);
    for (std::thread &other : others) other.join();
    link_.stop();
    return status_;
}

// Walks the tasks that come, one at a time, until the scan is over.
void Servicer::serve(Lane &lane) {
    for (;;) {
        walk::Handoff task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            woken_.wait(lock, [&] { return stopped_ || !tasks_.empty(); });
            if (stopped_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        walk(lane, task);
        sendIdle(task.task);
    }
}

// Rank 0 learns that this rank has room for a task, and which it has
// finished (0: none yet): the word of a rank that handed it that task may
// reach rank 0 later.
void Servicer::sendIdle(std::uint64_t finished) {
    std::string payload;
    putNumber(payload, finished);
    link_.send(0, kIdle, std::move(payload));
}

// Walks one task into its lane's stream, and ends it with what it counted. A
// rank that cannot see the operand, or no longer can at the end, says so
// instead: its errors would not be the tree's.
void Servicer::walk(Lane &lane, const walk::Handoff &task) {
    if (task.task == 0 || task.operand >= operand_count_) fatal("received a task it cannot read");
    TaskStream &stream = lane.stream;
    Walker &walker = lane.walker;
    stream.begin(task.task);
    const WalkCounts before = lane.listing.counts();
    const char *operand = operands_[task.operand];
    errno = 0;
    switch (walker.processTask(task, operand)) {
        case Walker::TaskResult::kOperandUnopened:
            fatal(std::string("cannot open ") + operand + ": " + std::strerror(errno));
        case Walker::TaskResult::kOperandDiffers:
            fatal(std::string(operand) + " is not the directory that rank 0 scans here");
        case Walker::TaskResult::kDone:
            break;
    }
    if (!walker.seesOperand()) fatal(std::string("lost the file system of ") + operand);
    // Before the task's end, so that the timeline has it when the scan ends.
    if (tell_requests_) tellRequests();
    const WalkCounts after = lane.listing.counts();
    stream.end({after.files - before.files, after.dirs - before.dirs, after.other - before.other,
                 after.bytes - before.bytes, after.unlisted - before.unlisted});
}

void Servicer::onMessage(int, int tag, std::string payload) {
    std::string_view in(payload);
    std::uint64_t a = 0, b = 0, runs_only = 0;
    switch (tag) {
        case kTask: {
            walk::Handoff task;
            // Task 0 is no task: the walking thread reports it.
            if (!decodeHandoff(payload, task)) task.task = 0;
            const std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
            woken_.notify_one();
            break;
        }
        case kSteal:
            if (takeNumber(in, a) && takeNumber(in, runs_only) && takeNumber(in, b) &&
                b <= in.size()) {
                std::vector<std::string> avoid;
                std::string_view path;
                for (std::uint64_t i = 0; i < b && takeBytes(in, path); ++i)
                    avoid.emplace_back(path);
                const int idle = static_cast<int>(a);
                std::string reply;
                putNumber(reply, a);
                std::optional<walk::Handoff> task;
                for (std::size_t lane = 0; lane < lanes_.size() && !task; ++lane) {
                    task = lanes_[lane]->walker.pipeline().handOff(avoid, runs_only != 0);
                }
                if (task) {
                    putNumber(reply, task->task);
                    putBytes(reply, task->path);
                    putNumber(reply, task->whole ? 1 : 0);
                    link_.send(idle, kTask, encodeHandoff(*task));
                    link_.send(0, kGiven, std::move(reply));
                } else {
                    link_.send(0, kNone, std::move(reply));
                }
                told_spare_ = 0;
            }
            break;
        case kCredit:
            // Only the lane whose task it is holds its count.
            if (takeNumber(in, a) && takeNumber(in, b)) {
                for (const auto &lane : lanes_) lane->stream.credit(a, b);
            }
            break;
        case kStop:
            if (takeNumber(in, a)) {
                const std::lock_guard<std::mutex> lock(mutex_);
                status_ = static_cast<int>(a);
                stopped_ = true;
                woken_.notify_all();
            }
            break;
    }
}

// Every few turns: what is waiting goes to rank 0, and rank 0 learns how
// much this rank could hand on.
void Servicer::eachTurn() {
    for (const auto &lane : lanes_) lane->stream.urge();
    if (tell_requests_ && std::chrono::steady_clock::now() >= next_told_) {
        next_told_ = std::chrono::steady_clock::now() + kRequestsEvery;
        tellRequests();
    }
    if (++turns_ % 16 != 0) return;
    std::uint64_t spare = 0;
    for (const auto &lane : lanes_) spare += lane->walker.pipeline().spare();
    if (spare == told_spare_) return;
    told_spare_ = spare;
    std::string payload;
    putNumber(payload, spare);
    link_.send(0, kSpare, std::move(payload));
}

// Rank 0 keeps a timeline: what this rank has done so far.
void Servicer::tellRequests() {
    const walk::RequestTotals totals = walk::requestTotals();
    std::string payload;
    putNumber(payload, totals.busy_ns);
    putNumber(payload, totals.entries);
    link_.send(0, kRequests, std::move(payload));
}

void Servicer::fatal(const std::string &why) {
    link_.send(0, kFatal, why);
    // Rank 0 ends the job; until then nothing more is done here.
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait(lock, [&] { return stopped_; });
    std::_Exit(1);
}

}  // namespace scanmpi

#include "scanmpi/servicer.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "fileinfo/pipeline.h"
#include "scanmpi/protocol.h"

namespace scanmpi {

namespace {

// Tasks of this rank are numbered from a base of its own; it leaves out what
// the scan leaves out, as this host sees it.
WalkOptions walkOptions(const Options &options, unsigned threads, int rank) {
    WalkOptions walk{options.recurse, threads, static_cast<std::uint64_t>(rank) << 40};
    walk.scope = &options.scope;
    return walk;
}

}  // namespace

Servicer::Servicer(Link &link, const Options &options, unsigned threads, int rank, char **operands,
                   std::size_t operand_count, bool tell_requests)
    : link_(link),
      operands_(operands),
      operand_count_(operand_count),
      stream_(link),
      listing_(options.settings, stream_),
      walker_(listing_, walkOptions(options, threads, rank)),
      tell_requests_(tell_requests) {}

int Servicer::run() {
    walker_.pipeline().acceptHandoffs([this](std::uint64_t task) {
        std::string payload;
        putNumber(payload, task);
        link_.send(0, kCancel, std::move(payload));
    });
    link_.start([this](int source, int tag,
                       std::string payload) { onMessage(source, tag, std::move(payload)); },
                [this] { eachTurn(); });
    sendIdle();
    for (;;) {
        walk::Handoff task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            woken_.wait(lock, [&] { return stopped_ || !tasks_.empty(); });
            if (stopped_) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        walk(task);
        ++finished_;
        sendIdle();
    }
    link_.stop();
    return status_;
}

// Walks one task into its stream, and ends it with what it counted. A rank
// that cannot see the operand, or no longer can at the end, says so instead:
// its errors would not be the tree's.
// Rank 0 learns that this rank is idle, and how many tasks it has walked:
// the word of a rank that handed it one of them may reach rank 0 later.
void Servicer::sendIdle() {
    std::string payload;
    putNumber(payload, finished_);
    link_.send(0, kIdle, std::move(payload));
}

void Servicer::walk(const walk::Handoff &task) {
    if (task.task == 0 || task.operand >= operand_count_) fatal("received a task it cannot read");
    stream_.begin(task.task);
    const WalkCounts before = listing_.counts();
    const char *operand = operands_[task.operand];
    errno = 0;
    switch (walker_.processTask(task, operand)) {
        case Walker::TaskResult::kOperandUnopened:
            fatal(std::string("cannot open ") + operand + ": " + std::strerror(errno));
        case Walker::TaskResult::kOperandDiffers:
            fatal(std::string(operand) + " is not the directory that rank 0 scans here");
        case Walker::TaskResult::kDone:
            break;
    }
    if (!walker_.seesOperand()) fatal(std::string("lost the file system of ") + operand);
    // Before the task's end, so that the timeline has it when the scan ends.
    if (tell_requests_) tellRequests();
    const WalkCounts after = listing_.counts();
    stream_.end({after.files - before.files, after.dirs - before.dirs, after.other - before.other,
                 after.bytes - before.bytes, after.unlisted - before.unlisted});
}

void Servicer::onMessage(int, int tag, std::string payload) {
    std::string_view in(payload);
    std::uint64_t a = 0, b = 0;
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
            if (takeNumber(in, a) && takeNumber(in, b) && b <= in.size()) {
                std::vector<std::string> avoid;
                std::string_view path;
                for (std::uint64_t i = 0; i < b && takeBytes(in, path); ++i)
                    avoid.emplace_back(path);
                const int idle = static_cast<int>(a);
                std::string reply;
                putNumber(reply, a);
                if (std::optional<walk::Handoff> task = walker_.pipeline().handOff(avoid)) {
                    putNumber(reply, task->task);
                    putBytes(reply, task->path);
                    link_.send(idle, kTask, encodeHandoff(*task));
                    link_.send(0, kGiven, std::move(reply));
                } else {
                    link_.send(0, kNone, std::move(reply));
                }
                told_spare_ = 0;
            }
            break;
        case kCredit:
            if (takeNumber(in, a) && takeNumber(in, b)) stream_.credit(a, b);
            break;
        case kStop:
            if (takeNumber(in, a)) {
                const std::lock_guard<std::mutex> lock(mutex_);
                status_ = static_cast<int>(a);
                stopped_ = true;
                woken_.notify_one();
            }
            break;
    }
}

// Every few turns: what is waiting goes to rank 0, and rank 0 learns how
// much this rank could hand on.
void Servicer::eachTurn() {
    stream_.urge();
    if (tell_requests_ && std::chrono::steady_clock::now() >= next_told_) {
        next_told_ = std::chrono::steady_clock::now() + kRequestsEvery;
        tellRequests();
    }
    if (++turns_ % 16 != 0) return;
    const std::uint64_t spare = walker_.pipeline().spare();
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

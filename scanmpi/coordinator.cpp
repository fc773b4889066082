#include "scanmpi/coordinator.h"

#include <mpi.h>

#include <cstring>

#include "fileinfo/output_buffer.h"
#include "scanmpi/protocol.h"

namespace scanmpi {

namespace {

// The stream bytes rank 0 may hold for later before it hands out no more work.
constexpr std::size_t kWaitingCap = 16 << 20;
// How often the coordinator looks for work for idle ranks without being told.
constexpr auto kDispatchEvery = std::chrono::milliseconds(2);

}  // namespace

Coordinator::Coordinator(Link &link, std::vector<std::string> hosts, bool messages_among_lines)
    : link_(link),
      hosts_(std::move(hosts)),
      messages_among_lines_(messages_among_lines),
      ranks_(hosts_.size(), kTasksAtOnce),
      spare_(hosts_.size(), 0) {}

void Coordinator::start(walk::Pipeline &pipeline) {
    pipeline_ = &pipeline;
    pipeline.acceptHandoffs([this](std::uint64_t task) { cancel(task); }, hostCount());
    link_.start([this](int source, int tag,
                       std::string payload) { onMessage(source, tag, std::move(payload)); },
                [this] {
                    if (std::chrono::steady_clock::now() >= next_dispatch_) dispatch();
                });
}

void Coordinator::stop(int status) {
    outFlush();
    std::string payload;
    putNumber(payload, static_cast<std::uint64_t>(status));
    for (std::size_t rank = 1; rank < hosts_.size(); ++rank) {
        link_.send(static_cast<int>(rank), kStop, payload);
    }
    link_.stop();
}

char *Coordinator::reserve(std::size_t n) {
    reserved_ = outReserve(n);
    return reserved_;
}

void Coordinator::commit(std::size_t n) {
    counted({reserved_, n});
    outCommit(n);
}

void Coordinator::write(std::string_view text) {
    counted(text);
    outWrite(text);
}

void Coordinator::counted(std::string_view written) {
    if (timeline_ != nullptr) timeline_->wrote(written);
}

void Coordinator::message(std::string_view path, std::string_view text) {
    std::string line(path);
    line.append(": ").append(text).push_back('\n');
    writeMessage(line);
}

void Coordinator::writeMessage(std::string_view line) {
    if (messages_among_lines_) {
        write(line);
    } else {
        reportLine(line);
    }
}

// Writes the stream of task in this place: its lines, its messages, and the
// streams of the tasks it handed on, each in its own place.
void Coordinator::handedOff(std::uint64_t task, WalkCounts &counts) {
    for (;;) {
        std::string chunk;
        int producer = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            Stream &stream = streams_[task];
            arrived_.wait(lock, [&] { return !stream.chunks.empty(); });
            chunk = std::move(stream.chunks.front());
            stream.chunks.pop_front();
            producer = stream.producer;
            waiting_bytes_ -= chunk.size();
        }
        sendCredit(producer, task, chunk.size());

        std::string_view in(chunk);
        std::uint64_t number = 0;
        takeNumber(in, number);  // onChunk has read it already
        while (!in.empty()) {
            Record kind{};
            std::string_view payload;
            if (!takeRecord(in, kind, payload)) fatal(producer, "sent a stream that cannot be read");
            switch (kind) {
                case Record::kLines:
                    write(payload);
                    break;
                case Record::kMessage:
                    writeMessage(payload);
                    break;
                case Record::kSubtask: {
                    std::string_view sub = payload;
                    if (!takeNumber(sub, number)) fatal(producer, "sent a stream that cannot be read");
                    handedOff(number, counts);
                    break;
                }
                case Record::kEnd: {
                    WalkCounts counted;
                    if (!takeCounts(payload, counted)) {
                        fatal(producer, "sent a stream that cannot be read");
                    }
                    counts += counted;
                    const std::lock_guard<std::mutex> lock(mutex_);
                    streams_.erase(task);
                    return;
                }
            }
        }
    }
}

void Coordinator::onMessage(int source, int tag, std::string payload) {
    std::string_view in(payload);
    std::uint64_t value = 0, task = 0;
    switch (tag) {
        case kChunk:
            onChunk(source, std::move(payload));
            break;
        case kIdle:
            if (takeNumber(in, task)) ranks_.finished(source, task);
            dispatch();
            break;
        case kSpare:
            if (takeNumber(in, value)) spare_[static_cast<std::size_t>(source)] = value;
            break;
        case kNone:
            if (takeNumber(in, value)) asked_.erase(static_cast<int>(value));
            spare_[static_cast<std::size_t>(source)] = 0;
            break;
        case kGiven: {
            std::string_view path;
            std::uint64_t whole = 0;
            if (takeNumber(in, value) && takeNumber(in, task) && takeBytes(in, path) &&
                takeNumber(in, whole) && value > 0 && value < hosts_.size()) {
                asked_.erase(static_cast<int>(value));
                ranks_.given(static_cast<int>(value), task, std::string(path), whole != 0);
            }
            break;
        }
        case kCancel:
            if (takeNumber(in, task)) cancel(task);
            break;
        case kRequests: {
            walk::RequestTotals totals;
            if (timeline_ != nullptr && takeNumber(in, totals.busy_ns) &&
                takeNumber(in, totals.entries)) {
                timeline_->heard(source, totals);
            }
            break;
        }
        case kFatal:
            fatal(source, payload);
    }
}

// A part of a task's stream. A task nobody will write is credited at once,
// and so are the tasks it names as its parts.
void Coordinator::onChunk(int source, std::string payload) {
    std::string_view in(payload);
    std::uint64_t task = 0;
    if (!takeNumber(in, task)) fatal(source, "sent a stream that cannot be read");
    const std::size_t size = payload.size();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_.count(task) == 0) {
            Stream &stream = streams_[task];
            stream.producer = source;
            stream.chunks.push_back(std::move(payload));
            waiting_bytes_ += size;
            arrived_.notify_all();
            return;
        }
    }
    cancelParts(source, in);
    sendCredit(source, task, size);
}

// The tasks that records of a cancelled task name as its parts are not
// wanted either: their ranks would wait for credit for good.
void Coordinator::cancelParts(int producer, std::string_view records) {
    std::vector<std::uint64_t> parts;
    if (!subtasksOf(records, parts)) fatal(producer, "sent a stream that cannot be read");
    for (const std::uint64_t part : parts) cancel(part);
}

// Tells producer that bytes of task's stream are written or dropped: its
// window has room again.
void Coordinator::sendCredit(int producer, std::uint64_t task, std::size_t bytes) {
    std::string credit;
    putNumber(credit, task);
    putNumber(credit, bytes);
    link_.send(producer, kCredit, std::move(credit));
}

// The walk will never reach task: what came of it is dropped, and what comes,
// and the same for the tasks it handed on.
void Coordinator::cancel(std::uint64_t task) {
    Stream dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!cancelled_.insert(task).second) return;
        const auto it = streams_.find(task);
        if (it == streams_.end()) return;
        dropped = std::move(it->second);
        streams_.erase(it);
        for (const std::string &chunk : dropped.chunks) waiting_bytes_ -= chunk.size();
    }
    for (const std::string &chunk : dropped.chunks) {
        cancelParts(dropped.producer, std::string_view(chunk).substr(8));
        sendCredit(dropped.producer, task, chunk.size());
    }
}

void Coordinator::dispatch() {
    next_dispatch_ = std::chrono::steady_clock::now() + kDispatchEvery;
    if (pipeline_ == nullptr) return;
    for (const int rank : ranks_.idleRanks()) {
        if (asked_.count(rank) != 0) continue;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_bytes_ >= kWaitingCap) return;
        }
        giveWork(rank);
    }
}

// How many hosts the ranks are on: each reads runs of a directory one
// lookup at a time.
std::size_t Coordinator::hostCount() const {
    return std::set<std::string>(hosts_.begin(), hosts_.end()).size();
}

// The directories that the ranks on rank's host are walking, rank's own too.
std::vector<std::string> Coordinator::busyOnHostOf(int rank) const {
    std::vector<std::string> busy;
    const std::string &host = hosts_[static_cast<std::size_t>(rank)];
    for (std::size_t r = 1; r < hosts_.size(); ++r) {
        if (hosts_[r] != host) continue;
        for (const std::string &path : ranks_.walking(static_cast<int>(r))) busy.push_back(path);
    }
    return busy;
}

// Rank 0's own walk first; else another busy rank with the most to spare.
// Either gives a run of a directory that no rank on the idle rank's host
// reads, where there is one (lookups in one directory go one at a time on a
// host). A rank's first task is the earliest part of the stream that nobody
// serves; its other, a run of the largest directory that has runs to spare,
// as such a directory takes as long as its share of lookups on each host and
// so must have every host from the start. A rank that walks a directory whole
// takes nothing else whole.
void Coordinator::giveWork(int rank) {
    const std::vector<std::string> avoid = busyOnHostOf(rank);
    const bool whole_held = ranks_.walksWhole(rank);
    const bool second = ranks_.busy(rank);
    std::optional<walk::Handoff> task = pipeline_->handOff(avoid, second);
    if (!task && second && !whole_held) task = pipeline_->handOff(avoid, false);
    if (task) {
        ranks_.given(rank, task->task, task->path, task->whole);
        link_.send(rank, kTask, encodeHandoff(*task));
        return;
    }
    std::size_t victim = 0;
    for (std::size_t r = 1; r < spare_.size(); ++r) {
        if (static_cast<int>(r) != rank && ranks_.busy(static_cast<int>(r)) &&
            spare_[r] > spare_[victim]) {
            victim = r;
        }
    }
    if (victim == 0) return;
    std::string payload;
    putNumber(payload, static_cast<std::uint64_t>(rank));
    putNumber(payload, whole_held ? 1 : 0);
    putNumber(payload, avoid.size());
    for (const std::string &path : avoid) putBytes(payload, path);
    link_.send(static_cast<int>(victim), kSteal, std::move(payload));
    spare_[victim] = 0;  // until it says again
    asked_.insert(rank);
}

// Called on the link's thread, or the writer's: the stream is not flushed,
// as the writer may be in the middle of it. It has no trailer either way.
void Coordinator::fatal(int rank, const std::string &why) {
    const std::string line = "treescan-mpi: rank " + std::to_string(rank) + " on " +
                             hosts_[static_cast<std::size_t>(rank)] + ": " + why + "\n";
    reportLineUnflushed(line);
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::abort();
}

}  // namespace scanmpi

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
      spare_(hosts_.size(), 0),
      working_(hosts_.size()) {}

void Coordinator::start(walk::Pipeline &pipeline) {
    pipeline_ = &pipeline;
    pipeline.acceptHandoffs([this](std::uint64_t task) { cancel(task); });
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
    return outReserve(n);
}

void Coordinator::commit(std::size_t n) {
    outCommit(n);
}

void Coordinator::write(std::string_view text) {
    outWrite(text);
}

void Coordinator::message(std::string_view path, std::string_view text) {
    std::string line(path);
    line.append(": ").append(text).push_back('\n');
    writeMessage(line);
}

void Coordinator::writeMessage(std::string_view line) {
    if (messages_among_lines_) {
        outWrite(line);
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
        takeNumber(in, number);
        while (!in.empty()) {
            const auto kind = static_cast<Record>(in[0]);
            in.remove_prefix(1);
            std::string_view payload;
            takeBytes(in, payload);
            switch (kind) {
                case Record::kLines:
                    outWrite(payload);
                    break;
                case Record::kMessage:
                    writeMessage(payload);
                    break;
                case Record::kSubtask: {
                    std::string_view sub = payload;
                    takeNumber(sub, number);
                    handedOff(number, counts);
                    break;
                }
                case Record::kEnd: {
                    WalkCounts counted;
                    takeCounts(payload, counted);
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
            idle_.insert(source);
            working_[static_cast<std::size_t>(source)].clear();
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
            if (takeNumber(in, value) && takeNumber(in, task) && takeBytes(in, path) &&
                value < working_.size()) {
                asked_.erase(static_cast<int>(value));
                idle_.erase(static_cast<int>(value));
                working_[value] = path;
            }
            break;
        }
        case kCancel:
            if (takeNumber(in, task)) cancel(task);
            break;
        case kFatal:
            fatal(source, payload);
    }
}

// A part of a task's stream. A task nobody will write is credited at once.
void Coordinator::onChunk(int source, std::string payload) {
    std::string_view in(payload);
    std::uint64_t task = 0;
    if (!takeNumber(in, task)) return;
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
    sendCredit(source, task, size);
}

// Tells producer that bytes of task's stream are written or dropped: its
// window has room again.
void Coordinator::sendCredit(int producer, std::uint64_t task, std::size_t bytes) {
    std::string credit;
    putNumber(credit, task);
    putNumber(credit, bytes);
    link_.send(producer, kCredit, std::move(credit));
}

// The walk will never reach task: what came of it is dropped, and what comes.
void Coordinator::cancel(std::uint64_t task) {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.insert(task);
    const auto it = streams_.find(task);
    if (it == streams_.end()) return;
    for (const std::string &chunk : it->second.chunks) {
        waiting_bytes_ -= chunk.size();
        sendCredit(it->second.producer, task, chunk.size());
    }
    streams_.erase(it);
}

void Coordinator::dispatch() {
    next_dispatch_ = std::chrono::steady_clock::now() + kDispatchEvery;
    if (pipeline_ == nullptr) return;
    const std::set<int> idle = idle_;
    for (const int rank : idle) {
        if (asked_.count(rank) != 0) continue;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_bytes_ >= kWaitingCap) return;
        }
        giveWork(rank);
    }
}

// The directories that the other ranks on rank's host are walking.
std::vector<std::string> Coordinator::busyOnHostOf(int rank) const {
    std::vector<std::string> busy;
    const std::string &host = hosts_[static_cast<std::size_t>(rank)];
    for (std::size_t r = 1; r < hosts_.size(); ++r) {
        if (hosts_[r] == host && !working_[r].empty()) busy.push_back(working_[r]);
    }
    return busy;
}

// Rank 0's own walk first; else the busy rank with the most to spare. Either
// gives a run of a directory that no other rank on the idle rank's host
// reads, where there is one.
void Coordinator::giveWork(int rank) {
    const std::vector<std::string> avoid = busyOnHostOf(rank);
    if (std::optional<walk::Handoff> task = pipeline_->handOff(avoid)) {
        working_[static_cast<std::size_t>(rank)] = task->path;
        link_.send(rank, kTask, encodeHandoff(*task));
        idle_.erase(rank);
        return;
    }
    std::size_t victim = 0;
    for (std::size_t r = 1; r < spare_.size(); ++r) {
        if (idle_.count(static_cast<int>(r)) == 0 && spare_[r] > spare_[victim]) victim = r;
    }
    if (victim == 0) return;
    std::string payload;
    putNumber(payload, static_cast<std::uint64_t>(rank));
    putNumber(payload, avoid.size());
    for (const std::string &path : avoid) putBytes(payload, path);
    link_.send(static_cast<int>(victim), kSteal, std::move(payload));
    spare_[victim] = 0;  // until it says again
    asked_.insert(rank);
}

void Coordinator::fatal(int rank, const std::string &why) {
    outFlush();
    reportError("treescan-mpi: rank " + std::to_string(rank) + " on " +
                    hosts_[static_cast<std::size_t>(rank)],
                why);
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::abort();
}

}  // namespace scanmpi

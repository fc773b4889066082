#include "scanmpi/task_stream.h"

#include <cstring>

#include "fileinfo/output_buffer.h"

namespace scanmpi {

namespace {

// A chunk goes when it holds this much: large enough to cost little per
// line, small enough that rank 0 can write while the rest is walked.
constexpr std::size_t kChunkSize = 16384;
constexpr std::size_t kRecordHead = 1 + 8;  // kind, length

void patchNumber(std::string &out, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xff);
}

}  // namespace

TaskStream::TaskStream(Link &link) : link_(link) {}

void TaskStream::begin(std::uint64_t task) {
    chunk_.clear();
    putNumber(chunk_, task);
    lines_at_ = 0;
    const std::lock_guard<std::mutex> lock(mutex_);
    // The task before is over; once rank 0 has written all of it, it is forgotten.
    const auto before = unwritten_.find(task_);
    if (before != unwritten_.end() && before->second == 0) unwritten_.erase(before);
    task_ = task;
    unwritten_[task_] = 0;
}

std::size_t TaskStream::tasksHeld() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return unwritten_.size();
}

void TaskStream::end(const WalkCounts &counts) {
    std::string payload;
    putCounts(payload, counts);
    record(Record::kEnd, payload);
    send();
}

void TaskStream::credit(std::uint64_t task, std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = unwritten_.find(task);
    if (it == unwritten_.end()) return;
    it->second -= bytes;
    if (it->second == 0 && task != task_) unwritten_.erase(it);
    credited_.notify_all();
}

// Lines go into one open record until something else comes.
void TaskStream::openLines() {
    if (lines_at_ != 0) return;
    chunk_.push_back(static_cast<char>(Record::kLines));
    lines_at_ = chunk_.size();
    chunk_.append(8, '\0');
}

void TaskStream::closeRecord() {
    if (lines_at_ == 0) return;
    patchNumber(chunk_, lines_at_, chunk_.size() - lines_at_ - 8);
    lines_at_ = 0;
}

char *TaskStream::reserve(std::size_t n) {
    openLines();
    reserved_at_ = chunk_.size();
    chunk_.resize(reserved_at_ + n);
    return chunk_.data() + reserved_at_;
}

void TaskStream::commit(std::size_t n) {
    chunk_.resize(reserved_at_ + n);
    sendIfDue();
}

void TaskStream::write(std::string_view text) {
    openLines();
    chunk_.append(text);
    sendIfDue();
}

void TaskStream::message(std::string_view path, std::string_view text) {
    std::string line(path);
    line.append(": ").append(text).push_back('\n');
    record(Record::kMessage, line);
}

// Another rank lists that part: rank 0 plays its stream here, and what it
// counted comes with its end, so nothing is added here.
void TaskStream::handedOff(std::uint64_t task, WalkCounts &) {
    std::string payload;
    putNumber(payload, task);
    record(Record::kSubtask, payload);
    // Rank 0 may have the other stream already and wait only for this place.
    send();
}

void TaskStream::record(Record kind, std::string_view payload) {
    closeRecord();
    chunk_.push_back(static_cast<char>(kind));
    putBytes(chunk_, payload);
}

void TaskStream::sendIfDue() {
    if (chunk_.size() >= kChunkSize || urged_.exchange(false)) send();
}

// Sends what the chunk holds, once rank 0 has room for it.
void TaskStream::send() {
    closeRecord();
    if (chunk_.size() <= 8) return;
    const std::uint64_t size = chunk_.size();
    std::uint64_t task = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        task = task_;
        std::uint64_t &unwritten = unwritten_[task_];
        credited_.wait(lock, [&] { return unwritten == 0 || unwritten + size <= kWindow; });
        unwritten += size;
    }
    link_.send(0, kChunk, std::move(chunk_));
    chunk_.clear();
    putNumber(chunk_, task);
}

}  // namespace scanmpi

/*
 * Reads the TREESCAN_TIMELINE setting and keeps rank 0's timeline: a thread appends a row every
 * step, each with the lines the writer has counted and a copy of every rank's last request totals,
 * with rank 0's own totals read locally. The link's thread feeds heard and the writer's thread
 * feeds wrote while the noting thread runs. report stops that thread, adds one last row for the
 * unfinished step and renders the table from the differences between rows. The destructor also
 * stops the thread, so a timeline that never reports still joins it.
 */
#include "scanmpi/timeline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fileinfo/output_buffer.h"

namespace scanmpi {

namespace {

// An hour in tenths of a second, the largest step accepted.
constexpr unsigned kMostTenths = 36000;

}  // namespace

bool readTimeline(unsigned &tenths, std::string &invalid) {
    tenths = 0;
    const char *value = std::getenv("TREESCAN_TIMELINE");
    if (value == nullptr) return true;
    const std::string_view text(value);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    // With a point, exactly one tenth digit is required, so "2." fails the checks below, and ".5"
    // fails for its empty whole part.
    const std::string_view tenth = point == std::string_view::npos ? "" : text.substr(point + 1);
    // At most four whole digits and one tenth keep count at most 99999, so it cannot overflow.
    bool valid = !whole.empty() && whole.size() <= 4 && tenth.size() <= 1 &&
                 (point == std::string_view::npos || tenth.size() == 1);
    unsigned count = 0;
    for (const char c : whole) {
        valid = valid && c >= '0' && c <= '9';
        // Once a byte is not a digit, valid stays false and count stops growing.
        if (valid) count = count * 10 + static_cast<unsigned>(c - '0');
    }
    // Whole seconds become tenths before the tenth digit is added: "2.5" gives 20, then 25.
    count *= 10;
    for (const char c : tenth) {
        valid = valid && c >= '0' && c <= '9';
        if (valid) count += static_cast<unsigned>(c - '0');
    }
    // "0" and "0.0" give 0 and fail, as does "3600.1" at 36001.
    if (!valid || count < 1 || count > kMostTenths) {
        invalid = text;
        return false;
    }
    tenths = count;
    return true;
}

Timeline::Timeline(std::vector<std::string> hosts, unsigned tenths_a_row)
    : hosts_(std::move(hosts)),
      step_(std::chrono::milliseconds(100) * tenths_a_row),
      started_(std::chrono::steady_clock::now()),
      heard_(hosts_.size()) {
    walk::meterRequests();
    thread_ = std::thread([this] { note(); });
}

Timeline::~Timeline() {
    stop();
}

void Timeline::heard(int rank, const walk::RequestTotals &totals) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Rank 0 is skipped because its column is filled from its own totals when each row is taken;
    // ranks outside the host list are dropped.
    if (rank > 0 && static_cast<std::size_t>(rank) < heard_.size()) {
        heard_[static_cast<std::size_t>(rank)] = totals;
    }
}

void Timeline::wrote(std::string_view bytes) {
    // Relaxed, as the count is only a running total that noteRow reads on its own.
    lines_.fetch_add(static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')),
                     std::memory_order_relaxed);
}

// A row every step until stopped.
void Timeline::note() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Deadlines are fixed multiples of step_ from the start, so the time noteRow takes does not
    // push later rows back.
    for (auto next = started_ + step_;; next += step_) {
        // wait_until returns true only once stopping_ is set, so a stop ends the loop even in the
        // middle of a step.
        if (stopped_.wait_until(lock, next, [&] { return stopping_; })) return;
        // The lock is released because noteRow takes mutex_ itself, and std::mutex is not
        // recursive.
        lock.unlock();
        noteRow();
        lock.lock();
    }
}

void Timeline::noteRow() {
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - started_;
    // Read before the lock is taken; heard_ is then copied whole under the lock, so every rank's
    // totals in a row come from one moment.
    const std::uint64_t lines = lines_.load(std::memory_order_relaxed);
    const walk::RequestTotals own = walk::requestTotals();
    const std::lock_guard<std::mutex> lock(mutex_);
    rows_.push_back({since.count(), lines, heard_});
    // heard never sets index 0, so the copy's slot for rank 0 is overwritten with its own totals.
    rows_.back().ranks[0] = own;
}

void Timeline::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A second call, from report and then the destructor, returns here instead of joining
        // twice.
        if (stopping_) return;
        stopping_ = true;
    }
    stopped_.notify_all();
    thread_.join();
}

void Timeline::report() {
    stop();
    // Taken after the thread is joined, so it is the last row and table reads rows_ with no other
    // thread writing to it.
    noteRow();  // what the last, shorter step did
    reportLineUnflushed(table());
}

// The header, then a row a step: the time at its end, the lines written by
// then, and for each rank what it did during the step.
std::string Timeline::table() const {
    const double step = std::chrono::duration<double>(step_).count();
    char cell[64];
    std::snprintf(cell, sizeof cell, "%.1f", step);
    std::string out = "treescan-mpi: timeline, a row every " + std::string(cell) +
                      " s: the lines written by then, and for each rank the requests it had in "
                      "flight on average and the entries whose status it read\n";
    out += "treescan-mpi: ranks:";
    for (std::size_t r = 0; r < hosts_.size(); ++r) {
        out += (r == 0 ? " " : ", ") + std::to_string(r) + " on " + hosts_[r];
    }
    out += "\n       s       lines";
    for (std::size_t r = 0; r < hosts_.size(); ++r) {
        std::snprintf(cell, sizeof cell, " | %4zu: flight  entries", r);
        out += cell;
    }
    out += '\n';
    double before_s = 0;
    std::vector<walk::RequestTotals> before(hosts_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row &row = rows_[i];
        // Floored at a millisecond, so a last row taken right at a step's end never divides by
        // zero.
        const double took = std::max(row.seconds - before_s, 1e-3);
        // Each row is due at a step's end; the last ends with the scan.
        const double at = i + 1 < rows_.size() ? step * static_cast<double>(i + 1) : row.seconds;
        std::snprintf(cell, sizeof cell, "%8.1f %11llu", at,
                      static_cast<unsigned long long>(row.lines));
        out += cell;
        for (std::size_t r = 0; r < row.ranks.size(); ++r) {
            const walk::RequestTotals &now = row.ranks[r];
            // A rank's word may come after the row it belongs to: it counts in the next.
            const std::uint64_t busy = now.busy_ns >= before[r].busy_ns ? now.busy_ns - before[r].busy_ns : 0;
            const std::uint64_t entries = now.entries >= before[r].entries ? now.entries - before[r].entries : 0;
            std::snprintf(cell, sizeof cell, " | %12.1f %8llu", static_cast<double>(busy) / 1e9 / took,
                          static_cast<unsigned long long>(entries));
            out += cell;
            // The highest total seen so far is kept, so a late, smaller total neither goes
            // negative nor is counted again in the next row.
            before[r].busy_ns = std::max(before[r].busy_ns, now.busy_ns);
            before[r].entries = std::max(before[r].entries, now.entries);
        }
        out += '\n';
        before_s = row.seconds;
    }
    return out;
}

}  // namespace scanmpi

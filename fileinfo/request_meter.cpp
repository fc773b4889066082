/*
 * Keeps process-wide request time and entry counts that stay unchanged until meterRequests
 * switches the meter on. A MeteredRequest reads the switch once, when it is made, so one made
 * before the switch adds nothing when it ends. Relaxed atomics are enough because the counters are
 * only summed and order no other data.
 */
#include "fileinfo/request_meter.h"

#include <atomic>

namespace walk {

namespace {

std::atomic<bool> metering{false};
std::atomic<std::uint64_t> busy_ns{0};
std::atomic<std::uint64_t> entries{0};

}  // namespace

void meterRequests() {
    metering.store(true, std::memory_order_relaxed);
}

RequestTotals requestTotals() {
    return {busy_ns.load(std::memory_order_relaxed), entries.load(std::memory_order_relaxed)};
}

// on_ is fixed here, so the destructor skips the clock read and the add even if the meter is
// switched on in between.
MeteredRequest::MeteredRequest() : on_(metering.load(std::memory_order_relaxed)) {
    if (on_) start_ = std::chrono::steady_clock::now();
}

MeteredRequest::~MeteredRequest() {
    if (!on_) return;
    const auto took = std::chrono::steady_clock::now() - start_;
    busy_ns.fetch_add(static_cast<std::uint64_t>(
                          std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()),
                      std::memory_order_relaxed);
}

void countEntry() {
    if (metering.load(std::memory_order_relaxed)) entries.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace walk

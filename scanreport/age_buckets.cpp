/*
 * Sums entries and bytes per day against a reference day that only moves forward. advanceTo folds
 * days that reach longest_ into one sum, and add files a size under its day. olderThan totals
 * folded_ with the map's oldest days until it reaches one that is too young.
 */
#include "scanreport/age_buckets.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

std::int64_t dayOf(std::int64_t seconds) {
    const std::int64_t day = seconds / kSecondsPerDay;
    // Rounds toward minus infinity, where division alone truncates toward zero: -1 second gives 0
    // with remainder -1, so it lands in day -1.
    return seconds % kSecondsPerDay < 0 ? day - 1 : day;
}

void AgeBuckets::advanceTo(std::int64_t reference_day) {
    if (reference_day <= reference_) return;
    reference_ = reference_day;
    fold();
}

void AgeBuckets::fold() {
    while (!days_.empty() && reference_ - days_.begin()->first >= longest_) {
        folded_.entries += days_.begin()->second.entries;
        folded_.bytes += days_.begin()->second.bytes;
        days_.erase(days_.begin());
    }
}

void AgeBuckets::add(std::int64_t day, std::uint64_t size) {
    if (day > reference_) return;  // younger than any age, now and later
    if (reference_ - day >= longest_) {
        folded_.add(size);
        return;
    }
    days_[day].add(size);
}

Usage AgeBuckets::olderThan(std::int64_t age_days) const {
    Usage usage = folded_;
    if (reference_ == INT64_MIN) return usage;
    for (const auto &[day, sum] : days_) {
        if (reference_ - day < age_days) break;
        usage.entries += sum.entries;
        usage.bytes += sum.bytes;
    }
    return usage;
}

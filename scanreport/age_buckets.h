// Files and bytes by age in whole days, for ages counted from a reference
// time that may only be known at the end of the stream (the newest time in
// the scan). Days older than the longest age asked for, counted from the
// newest day seen so far, are old enough for every age whatever comes later,
// so they fold into one sum: memory is one bucket per day of the longest age.
#ifndef SCANREPORT_AGE_BUCKETS_H
#define SCANREPORT_AGE_BUCKETS_H

#include <cstdint>
#include <map>

struct Usage {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    void add(std::uint64_t size) {
        ++entries;
        bytes += size;
    }
};

// Day 0 is 1970-01-01 UTC; days before it are negative.
std::int64_t dayOf(std::int64_t seconds);

class AgeBuckets {
  public:
    explicit AgeBuckets(std::int64_t longest_age_days) : longest_(longest_age_days) {}

    // A later reference day; days never go back. Call it before adding a day
    // after it: days after the reference count for no age.
    void advanceTo(std::int64_t reference_day);
    void add(std::int64_t day, std::uint64_t size);
    // What is at least age_days old on reference_day, the last one advanced to.
    Usage olderThan(std::int64_t age_days) const;

  private:
    void fold();

    std::int64_t longest_;
    std::int64_t reference_ = INT64_MIN;
    Usage folded_;  // at least longest_ days old
    std::map<std::int64_t, Usage> days_;
};

#endif

// The status records and map keys of a run of directory entries, gathered
// before any of them goes to Java.
//
// A listing alternates between the kernel (directory reads and status reads)
// and the virtual machine (eleven Java calls per entry). Interleaved one entry
// at a time, each side evicts the other's code and data from the caches; done
// a few dozen entries at a time, both stay warm, which cut the time of a
// 100,000-entry listing by about a tenth.
#ifndef NODEPROBE_ENTRY_BATCH_H
#define NODEPROBE_ENTRY_BATCH_H

#include <stddef.h>
#include <sys/stat.h>

#include "md5/md5.h"

namespace nodeprobe {

class EntryBatch {
  public:
    // Big enough to keep each side warm (larger batches measured no faster),
    // small enough to stay a few kilobytes of the caller's stack.
    static constexpr size_t kCapacity = 32;

    bool full() const { return size_ == kCapacity; }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }

    // The slot for the next entry; append() then keeps it.
    struct stat &nextStatus() {
        return entries_[size_].status;
    }
    char *nextKey() { return entries_[size_].key; }
    void append() { ++size_; }

    const struct stat &status(size_t i) const { return entries_[i].status; }
    const char *key(size_t i) const { return entries_[i].key; }

  private:
    struct Entry {
        struct stat status;
        char key[MD5_HEX_LENGTH + 1];
    };
    Entry entries_[kCapacity];
    size_t size_ = 0;
};

}  // namespace nodeprobe

#endif  // NODEPROBE_ENTRY_BATCH_H

// A set of names, exact and compact: the names of a directory that a stream
// already holds, which a scan that goes on where another stopped leaves out.
// Each name costs its bytes, a NUL and 16 bytes of table, so a directory of
// ten million short names fits in a few hundred MiB.
#ifndef FILEINFO_NAME_SET_H
#define FILEINFO_NAME_SET_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class NameSet {
  public:
    // Adds name; false when it was there already.
    bool add(std::string_view name);
    bool contains(std::string_view name) const;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

  private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    std::size_t slotOf(std::string_view name) const;
    void grow();

    std::string names_;                // each followed by a NUL
    std::vector<std::size_t> slots_;   // offsets into names_, or kEmpty; at most half full
    std::size_t count_ = 0;
};

#endif

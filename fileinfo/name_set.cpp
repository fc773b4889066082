#include "fileinfo/name_set.h"

#include <cstring>
#include <functional>

bool NameSet::add(std::string_view name) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const std::size_t slot = slotOf(name);
    if (slots_[slot] != kEmpty) return false;
    slots_[slot] = names_.size();
    names_.append(name);
    names_.push_back('\0');
    ++count_;
    return true;
}

bool NameSet::contains(std::string_view name) const {
    return count_ != 0 && slots_[slotOf(name)] != kEmpty;
}

// The slot that holds name, or the empty one where it would go.
std::size_t NameSet::slotOf(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>{}(name) & mask;; slot = (slot + 1) & mask) {
        const std::size_t at = slots_[slot];
        if (at == kEmpty) return slot;
        // A name never holds a NUL: the held one matches when it ends where name does.
        const char *held = names_.data() + at;
        if (std::strncmp(held, name.data(), name.size()) == 0 && held[name.size()] == '\0') {
            return slot;
        }
    }
}

void NameSet::grow() {
    std::vector<std::size_t> old(slots_.empty() ? 16 : 2 * slots_.size(), kEmpty);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::size_t at : old) {
        if (at == kEmpty) continue;
        const char *held = names_.data() + at;
        std::size_t slot = std::hash<std::string_view>{}(std::string_view(held)) & mask;
        while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
        slots_[slot] = at;
    }
}

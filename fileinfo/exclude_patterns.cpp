#include "fileinfo/exclude_patterns.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>

namespace {

// Bytes that make a pattern more than its literal text. ']' counts too: one
// that ends a bracket expression is not a byte of the name.
bool special(char c) {
    return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\';
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && std::memcmp(text.data(), start.data(), start.size()) == 0;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::memcmp(text.data() + text.size() - end.size(), end.data(), end.size()) == 0;
}

}  // namespace

bool ExcludePatterns::add(std::string_view pattern) {
    if (pattern.empty() || pattern.size() > kLongestPattern) return false;
    Glob glob;
    glob.index = count_++;
    glob.text = std::string(pattern);
    std::size_t first = 0;
    while (first < pattern.size() && !special(pattern[first])) ++first;
    std::size_t last = pattern.size();
    while (last > 0 && !special(pattern[last - 1])) --last;
    glob.literal = first == pattern.size();
    glob.prefix = std::string(pattern.substr(0, first));
    glob.suffix = std::string(pattern.substr(last));
    texts_.push_back(glob.text);

    const bool path = pattern.find('/') != std::string_view::npos;
    GlobSet &set = path ? paths_ : names_;
    if (path) ++path_globs_;
    const std::size_t end =
        glob.suffix.empty() ? GlobSet::kAnyEnd : static_cast<unsigned char>(glob.suffix.back());
    set.by_end[end].push_back(std::move(glob));  // in the order added, so by index
    set.empty = false;
    return true;
}

// Whether glob matches subject (NUL-terminated), or with parts, any part of it
// that follows a '/'. Every part ends where subject ends.
bool ExcludePatterns::matches(const Glob &glob, std::string_view subject, bool parts) {
    const std::string &text = glob.text, &prefix = glob.prefix, &suffix = glob.suffix;
    if (!endsWith(subject, suffix)) return false;
    if (glob.literal) {
        // The suffix is the whole text: the part that starts right before it.
        const std::size_t start = subject.size() - text.size();
        return start == 0 || (parts && subject[start - 1] == '/');
    }
    for (std::size_t start = 0;;) {
        const std::string_view part = subject.substr(start);
        if (part.size() >= prefix.size() + suffix.size() && startsWith(part, prefix) &&
            fnmatch(text.c_str(), part.data(), 0) == 0) {
            return true;
        }
        if (!parts) return false;
        const std::size_t slash = subject.find('/', start);
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

// The lowest index below before of the globs (sorted by index) that match subject.
std::size_t ExcludePatterns::firstIn(const std::vector<Glob> &globs, std::string_view subject,
                                     bool parts, std::size_t before) {
    for (const Glob &glob : globs) {
        if (glob.index >= before) break;
        if (matches(glob, subject, parts)) return glob.index;
    }
    return before;
}

std::size_t ExcludePatterns::firstIn(const GlobSet &set, std::string_view subject, bool parts) {
    std::size_t best = std::string::npos;
    if (set.empty || subject.empty()) return best;
    best = firstIn(set.by_end[static_cast<unsigned char>(subject.back())], subject, parts, best);
    return firstIn(set.by_end[GlobSet::kAnyEnd], subject, parts, best);
}

const std::string *ExcludePatterns::match(const char *path, std::size_t path_length,
                                          const char *name, std::size_t name_length) const {
    std::size_t best = firstIn(names_, {name, name_length}, false);
    if (path != nullptr && path_globs_ != 0) {
        best = std::min(best, firstIn(paths_, {path, path_length}, true));
    }
    return best == std::string::npos ? nullptr : &texts_[best];
}

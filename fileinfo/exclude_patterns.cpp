#include "fileinfo/exclude_patterns.h"

#include <fnmatch.h>
#include <string.h>

#include <algorithm>
#include <cstring>

namespace {

// Bytes that make a pattern more than its literal text. ']' counts too: one
// that ends a bracket expression is not a byte of the name.
bool special(char c) {
    return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\';
}

// What a pattern says of the bytes of every match, part by part between its
// '*'s. False for a pattern whose shape is not read here (a backslash, a
// bracket holding a class or left open): those are judged by their literal
// start and end alone. The scan sets no locale, so '?' and a bracket
// expression each match one byte.
bool readShape(std::string_view pattern, std::vector<std::pair<std::string, std::string>> &parts) {
    parts.assign(1, {});
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        auto &[bytes, mask] = parts.back();
        if (c == '\\') return false;
        if (c == '*') {
            parts.emplace_back();
        } else if (c == '?' || c == '[') {
            if (c == '[') {
                std::size_t end = i + 1;
                if (end < pattern.size() && (pattern[end] == '!' || pattern[end] == '^')) ++end;
                if (end < pattern.size() && pattern[end] == ']') ++end;  // a member, not the end
                while (end < pattern.size() && pattern[end] != ']') {
                    if (pattern[end] == '[') return false;  // [:class:], [=e=], [.c.]
                    ++end;
                }
                if (end == pattern.size()) return false;
                i = end;
            }
            bytes.push_back('\0');
            mask.push_back('\1');
        } else {
            bytes.push_back(c);
            mask.push_back('\0');
        }
    }
    return true;
}

// The longest run of literal bytes in a part.
std::string longestRun(const std::string &bytes, const std::string &mask) {
    std::size_t best = 0, best_length = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = start;
        while (end < bytes.size() && mask[end] == '\0') ++end;
        if (end - start > best_length) best = start, best_length = end - start;
        start = end + 1;
    }
    return bytes.substr(best, best_length);
}

}  // namespace

bool ExcludePatterns::Fixed::fits(std::string_view subject, std::size_t at) const {
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (mask[k] == '\0' && subject[at + k] != bytes[k]) return false;
    }
    return true;
}

bool ExcludePatterns::add(std::string_view pattern) {
    if (pattern.empty() || pattern.size() > kLongestPattern) return false;
    Glob glob;
    glob.index = count_++;
    glob.text = std::string(pattern);
    glob.literal = std::none_of(pattern.begin(), pattern.end(), special);
    std::vector<std::pair<std::string, std::string>> parts;
    if (readShape(pattern, parts)) {
        glob.star = parts.size() > 1;
        glob.head = {parts.front().first, parts.front().second};
        glob.tail = {parts.back().first, parts.back().second};
        for (std::size_t k = 1; k + 1 < parts.size(); ++k) {
            std::string run = longestRun(parts[k].first, parts[k].second);
            if (run.size() > glob.inner.size()) glob.inner = std::move(run);
        }
    } else {
        // Only the literal bytes before the first special one and after the last.
        std::size_t first = 0;
        while (!special(pattern[first])) ++first;
        std::size_t last = pattern.size();
        while (!special(pattern[last - 1])) --last;
        glob.star = true;
        glob.head.bytes = std::string(pattern.substr(0, first));
        glob.tail.bytes = std::string(pattern.substr(last));
        glob.head.mask.assign(glob.head.bytes.size(), '\0');
        glob.tail.mask.assign(glob.tail.bytes.size(), '\0');
    }
    texts_.push_back(glob.text);

    const bool path = pattern.find('/') != std::string_view::npos;
    GlobSet &set = path ? paths_ : names_;
    if (path) ++path_globs_;
    const Fixed &tail = glob.tail;
    const std::size_t end = tail.bytes.empty() || tail.mask.back() != '\0'
                                ? GlobSet::kAnyEnd
                                : static_cast<unsigned char>(tail.bytes.back());
    set.by_end[end].push_back(std::move(glob));  // in the order added, so by index
    set.empty = false;
    return true;
}

// Whether glob matches subject (NUL-terminated), or with parts, any part of it
// that follows a '/'. Every part ends where subject ends.
bool ExcludePatterns::matches(const Glob &glob, std::string_view subject, bool parts) {
    if (glob.literal) {
        const std::string &text = glob.text;
        if (subject.size() < text.size()) return false;
        const std::size_t start = subject.size() - text.size();
        if (std::memcmp(subject.data() + start, text.data(), text.size()) != 0) return false;
        return start == 0 || (parts && subject[start - 1] == '/');
    }
    const std::size_t shortest = glob.star ? glob.head.bytes.size() + glob.tail.bytes.size()
                                           : glob.head.bytes.size();
    if (subject.size() < shortest) return false;
    if (!glob.tail.fits(subject, subject.size() - glob.tail.bytes.size())) return false;
    if (!glob.inner.empty() &&
        memmem(subject.data(), subject.size(), glob.inner.data(), glob.inner.size()) == nullptr) {
        return false;
    }
    for (std::size_t start = 0;;) {
        const std::string_view part = subject.substr(start);
        if (part.size() >= shortest && (glob.star || part.size() == shortest) &&
            glob.head.fits(part, 0) && fnmatch(glob.text.c_str(), part.data(), 0) == 0) {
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

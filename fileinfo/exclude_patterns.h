// Patterns that leave entries out of a scan, as du, ncdu and rsync users
// write them: a shell glob (fnmatch, no flags: '*' also matches '/' and a
// leading '.') matched against an entry's name; a pattern that holds a '/'
// is matched instead against the path the scan writes for the entry, and
// against every part of that path that follows a '/' (so "cache/tmp" leaves
// out d/cache/tmp wherever it is, and "/srv/data/tmp" that one path).
//
// A walk asks for every name it reads, so the cost per name must not show:
// each pattern is filed under the byte that a match must end with (when it
// ends in a literal byte), and a name is matched only against the patterns
// filed under its own last byte and those that can end in anything. Before
// fnmatch confirms a match, the name must pass what the pattern's shape
// says of every match: its length, the bytes at its start and its end (a
// '?' or a bracket there being any one byte), and a literal run from its
// middle. Most names fail one of those in a byte or two. No system call.
#ifndef FILEINFO_EXCLUDE_PATTERNS_H
#define FILEINFO_EXCLUDE_PATTERNS_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class ExcludePatterns {
  public:
    // The longest pattern taken: a left-out directory's line quotes it, and
    // lines must stay within what the stream's readers take.
    static constexpr std::size_t kLongestPattern = 4095;

    // Adds a pattern, numbered after those added before. False, and nothing
    // added, for an empty pattern or one longer than kLongestPattern.
    bool add(std::string_view pattern);

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    // Whether any pattern holds a '/', and so needs the entry's path.
    bool matchesPaths() const { return path_globs_ != 0; }

    // The first pattern, in the order added, that a name pattern matches
    // name with or a path pattern matches path with; null when none. path is
    // the entry's path as the scan writes it, NUL-terminated, and name (also
    // NUL-terminated) its last part. path may be null when no pattern holds a
    // '/'.
    const std::string *match(const char *path, std::size_t path_length, const char *name,
                             std::size_t name_length) const;

    // Every pattern, in the order added.
    const std::vector<std::string> &all() const { return texts_; }

  private:
    // Bytes that every match has at fixed places: where mask holds a 1, any
    // byte (a '?' or a bracket expression of the pattern).
    struct Fixed {
        std::string bytes;
        std::string mask;
        bool fits(std::string_view subject, std::size_t at) const;
    };
    struct Glob {
        std::size_t index;  // in the order added
        std::string text;   // NUL-terminated for fnmatch
        bool literal;       // no special byte: a match is the text itself
        bool star;          // holds a '*'; else every match is head's length
        Fixed head;         // what a match starts with (the whole, without a '*')
        Fixed tail;         // what it ends with (after the last '*')
        std::string inner;  // a literal run between two '*' that a match holds
    };
    // The globs of one kind (name or path), filed by the byte a match ends with.
    struct GlobSet {
        static constexpr std::size_t kAnyEnd = 256;
        std::array<std::vector<Glob>, kAnyEnd + 1> by_end;
        bool empty = true;
    };

    static bool matches(const Glob &glob, std::string_view subject, bool parts);
    static std::size_t firstIn(const std::vector<Glob> &globs, std::string_view subject,
                               bool parts, std::size_t before);
    static std::size_t firstIn(const GlobSet &set, std::string_view subject, bool parts);

    GlobSet names_;
    GlobSet paths_;
    std::size_t path_globs_ = 0;
    std::size_t count_ = 0;
    std::vector<std::string> texts_;
};

#endif

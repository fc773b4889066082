// The pattern matcher files patterns and rejects most names before fnmatch
// is asked: every answer must still be fnmatch's, for every shape a pattern
// can have (brackets, '?', several '*', escapes, classes, an open bracket).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileinfo/exclude_patterns.h"

namespace {

// What fnmatch says of subject, or with parts, of any part after a '/'.
bool fnmatchAny(const std::string &pattern, const std::string &subject, bool parts) {
    for (std::size_t start = 0;;) {
        if (fnmatch(pattern.c_str(), subject.c_str() + start, 0) == 0) return true;
        const std::size_t slash = subject.find('/', start);
        if (!parts || slash == std::string::npos) return false;
        start = slash + 1;
    }
}

TEST(ExcludePatterns, AnswersAsFnmatchDoes) {
    const std::vector<std::string> patterns = {
        "node_modules", "*.o", "*.sw[a-p]", "*.log.[0-9]", "*.old.?", "*.~*", "[._]*.s[a-w][a-z]",
        "#*#", "a*b*c", "a*bc*bc", "??", "?", "[]a]x", "[!]]*", "[^a]?", "[[:digit:]]*", "x[a",
        "a\\*b", "\\[x]", "*\\", "ab]", "*a*", "*/x/*.tmp", "d/lib/*", "src/gen", "*/d?/s*b",
        "[a-c]/?", "*.[oa]", "f[!0-9]??"};
    const std::vector<std::string> names = {
        "node_modules", "a.o", "o", ".o", "x.swp", "x.swq", "a.log.3", "a.log.33", "a.old.x",
        "a.old.", "b.~x", ".~", "_x.swz", ".a.sqq", "#a#", "#", "abc", "abcbc", "abbcbc", "ab",
        "a", "]x", "ax", "bx", "]a", "b", "7a", "x[a", "a*b", "axb", "[x]", "x\\", "ab]", "baa",
        "file_000001.dat", "f12", "fa1b", "fab"};
    const std::vector<std::string> paths = {
        "d/x/a.tmp", "d/x/y/a.tmp", "x/a.tmp", "d/lib/k", "d/lib", "q/src/gen", "src/gen",
        "a/src/gen/x", "t/d1/sub", "t/d12/sb", "b/c", "e/b/c", "c/cc"};
    for (const std::string &pattern : patterns) {
        ExcludePatterns one;
        ASSERT_TRUE(one.add(pattern));
        const bool by_path = pattern.find('/') != std::string::npos;
        for (const std::string &subject : by_path ? paths : names) {
            const std::string name = subject.substr(subject.rfind('/') + 1);
            EXPECT_EQ(one.match(subject.c_str(), subject.size(), name.c_str(), name.size()) != nullptr,
                      fnmatchAny(pattern, subject, by_path))
                << pattern << " against " << subject;
        }
    }
}

// With many patterns, the first in the order added that matches is the one named.
TEST(ExcludePatterns, NamesTheFirstPatternThatMatches) {
    ExcludePatterns set;
    for (const char *pattern : {"*.c", "x*", "*/b/x?", "x.c", "?.c", "[xy].?"}) set.add(pattern);
    const std::vector<std::pair<std::string, const char *>> cases = {
        {"a/b/x.c", "*.c"}, {"a/b/xy", "x*"}, {"a/b/yc", nullptr}, {"a/b/y.c", "*.c"},
        {"a/y.h", "[xy].?"}};
    for (const auto &[path, first] : cases) {
        const std::string name = path.substr(path.rfind('/') + 1);
        const std::string *found = set.match(path.c_str(), path.size(), name.c_str(), name.size());
        EXPECT_EQ(found == nullptr ? std::string("none") : *found,
                  first == nullptr ? std::string("none") : std::string(first)) << path;
    }
    EXPECT_FALSE(set.add(""));
    EXPECT_FALSE(set.add(std::string(ExcludePatterns::kLongestPattern + 1, 'a')));
    EXPECT_EQ(set.size(), 6u);
}

}  // namespace

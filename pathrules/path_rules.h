// What the scanner and the JNI library both do to paths and the objects they
// name: which entries a listing skips, how long a path may grow, how a name is
// joined to its directory, which objects are reported, and how permission bits
// are written. Both deliverables use these, so a path gets the same treatment,
// and the same identifier, in each. Needs libc alone.
#ifndef PATHRULES_PATH_RULES_H
#define PATHRULES_PATH_RULES_H

#include <limits.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>

namespace pathrules {

#ifdef __APPLE__
// Fixed rather than taken from the headers, so that path handling does not
// change with the SDK.
constexpr size_t kPathMax = 1024;
#else
constexpr size_t kPathMax = 4096;
#endif

// The kernel refuses a path of kPathMax bytes or more (its NUL included): a
// longer joined path is reported, never cut and used, as a cut path would name
// some other object.
constexpr size_t kLongestPath = kPathMax - 1;

// The longest name an entry can have.
constexpr size_t kNameMax = 255;

// Room for any joined path, an over-long one included, and its NUL.
constexpr size_t kJoinedPathRoom = kLongestPath + 1 + kNameMax + 1;

// "." and ".." are never listed; every other name is, ".profile" and "..." too.
inline bool isDotOrDotDot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Writes "/" and the name after the first directory_length bytes of path (a
// buffer of kJoinedPathRoom bytes), with a NUL, and returns the joined length.
// The result is only usable when it is at most kLongestPath.
inline size_t joinName(char *path, size_t directory_length, const char *name, size_t name_length) {
    path[directory_length] = '/';
    memcpy(path + directory_length + 1, name, name_length);
    const size_t length = directory_length + 1 + name_length;
    path[length] = '\0';
    return length;
}

// Regular files and directories are what a listing reports by default.
inline bool isFileOrDirectory(mode_t mode) {
    return S_ISREG(mode) || S_ISDIR(mode);
}

// Which total an object adds to: a regular file to the files (and its size to
// the bytes), a directory to the directories, anything else to the others
// (which the scanner counts, and lists, only under -a). A stream's totals are
// counted back by the same rule.
enum class Tally { kFile, kDirectory, kOther };

inline Tally tallyOf(mode_t mode) {
    return S_ISREG(mode) ? Tally::kFile : S_ISDIR(mode) ? Tally::kDirectory : Tally::kOther;
}

// The permission digits read as a decimal number: mode 0755 gives 755; the
// set-id and sticky digit is dropped.
inline unsigned rightsDigits(mode_t mode) {
    return ((mode >> 6) & 7u) * 100 + ((mode >> 3) & 7u) * 10 + (mode & 7u);
}

// Writes the mode without its type bits in octal, zero-filled to at least four
// digits as "%04o" does (0644, 4755, 1777), and returns the end.
inline char *putRights(char *out, mode_t mode) {
    const unsigned bits = static_cast<unsigned>(mode) & ~static_cast<unsigned>(S_IFMT);
    int digits = 4;
    while (digits < 11 && (bits >> (3 * digits)) != 0) ++digits;
    for (int i = digits - 1; i >= 0; --i) *out++ = static_cast<char>('0' + ((bits >> (3 * i)) & 7u));
    return out;
}

}  // namespace pathrules

#endif  // PATHRULES_PATH_RULES_H

/*
 * Computes on its own, with lstat, the totals a scan of a tree should report, and parses
 * treescan-report's text tables back into words and numbers. walkTree fills a Truth that the tests
 * then compare with the rows that tableRows, wordsOf, afterWords and numberOf pull out of the
 * report.
 */
#include "report_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

std::int64_t floorDay(std::int64_t seconds) {
    // Rounds toward negative infinity: -1 gives -((1 + 86399) / 86400) = -1, where plain division
    // would give 0.
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

DirTruth walkTree(const std::string &path, const std::string &shown,
                  const std::set<std::string> &unlistable, Truth &truth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    truth.owners[st.st_uid].entries++;
    truth.owners[st.st_uid].bytes += size;
    truth.groups[st.st_gid].entries++;
    truth.groups[st.st_gid].bytes += size;
    truth.types[shown] = st.st_mode & S_IFMT;
    // A directory's own size counts toward its bytes but not its entries; entries counts only what
    // lies below it.
    DirTruth here{size, 0, false};
    if (S_ISREG(st.st_mode)) {
        truth.files.emplace_back(size, shown);
        truth.file_days.emplace_back(floorDay(st.st_mtime),
                                     floorDay(std::max(st.st_mtime, st.st_atime)));
    }
    if (!S_ISDIR(st.st_mode)) return here;
    // An unlistable directory keeps just its own size and is marked incomplete.
    here.incomplete = unlistable.count(shown) > 0;
    if (!here.incomplete) {
        DIR *dir = opendir(path.c_str());
        std::vector<std::string> names;
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        // Names are gathered and the stream closed before descending, so only one directory stream
        // is open at a time.
        closedir(dir);
        for (const std::string &name : names) {
            const DirTruth below =
                walkTree(path + "/" + name, shown + "/" + name, unlistable, truth);
            here.bytes += below.bytes;
            here.entries += 1 + below.entries;
            here.incomplete = here.incomplete || below.incomplete;
        }
    }
    truth.dirs[shown] = here;
    return here;
}

std::vector<std::string> wordsOf(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string afterWords(const std::string &line, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        at = line.find_first_not_of(' ', at);
        at = line.find(' ', at);
    }
    // Only one blank after the nth word is dropped, so any further blanks in a name survive.
    return at == std::string::npos ? "" : line.substr(at + 1);
}

std::vector<std::string> tableRows(const std::string &report, const std::string &title) {
    std::istringstream in(report);
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(in, line) && line != title) {
    }
    std::getline(in, line);  // the headings
    while (std::getline(in, line) && !line.empty()) {
        if (line.rfind("  Note: ", 0) != 0) rows.push_back(line);
    }
    return rows;
}

// stoull stops at a trailing '+', so "5000+" gives 5000.
std::uint64_t numberOf(const std::string &cell) {
    return std::stoull(cell);
}

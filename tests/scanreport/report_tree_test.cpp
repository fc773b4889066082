// Every report of treescan-report on a real tree agrees with what this test
// finds with lstat on its own: hard links in two directories, a directory
// the scanning user cannot list, owners and groups, times set to known ages
// and names holding |, line breaks, invalid UTF-8 and <>&"'.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/run_program.h"
#include "../support/temp_tree.h"

namespace {

using testing_support::runProgram;

// What the test's own walk finds: sizes as du --apparent-size -b -l counts
// them (every object, every hard link), directories that the scanning user
// cannot list counted without their contents.
struct Use {
    // Counts of objects and their apparent bytes, as tallied per owner, per group, per age
    // threshold and per size bin.
    std::uint64_t entries = 0, bytes = 0;
    bool operator==(const Use &o) const { return entries == o.entries && bytes == o.bytes; }
};

// A directory's totals: bytes include its own size and everything below, entries count only what
// lies below, and incomplete is set when it or any directory beneath it was not listed.
struct DirTruth {
    std::uint64_t bytes = 0, entries = 0;
    bool incomplete = false;
};

// Filled by a single walkTree call; files and file_days are parallel, pushed together for each
// regular file, so index f in one matches index f in the other.
struct Truth {
    std::map<std::string, DirTruth> dirs;  // by path as scanned
    std::map<std::uint32_t, Use> owners, groups;
    std::vector<std::pair<std::uint64_t, std::string>> files;  // size, path
    std::map<std::string, std::uint32_t> types;                // path -> st_mode & S_IFMT
    // Set by SetUp to the day of kReference; ages are measured from it in whole days.
    std::int64_t reference_day = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>>
        file_days;  // mtime day, max(mtime, atime) day
};

// Floors toward negative infinity, so the second before the epoch falls in day -1; plain division
// would put it in day 0.
std::int64_t floorDay(std::int64_t seconds) {
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

// Walks path (shown as shown) with lstat; unlistable: paths shown whose
// contents the scanner's user cannot read. Returns the subtree's totals.
DirTruth walkTree(const std::string &path, const std::string &shown,
                  const std::set<std::string> &unlistable, Truth &truth) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts with its own size, the length of its
    // target (3 for the link to a|b), and its target is not counted a second time.
    if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Every object walked, the root included, counts once for its owner and once for its group,
    // whatever its type.
    truth.owners[st.st_uid].entries++;
    truth.owners[st.st_uid].bytes += size;
    truth.groups[st.st_gid].entries++;
    truth.groups[st.st_gid].bytes += size;
    truth.types[shown] = st.st_mode & S_IFMT;
    // entries starts at 0 because a directory's own entry is counted by its parent, which adds 1
    // for each child.
    DirTruth here{size, 0, false};
    if (S_ISREG(st.st_mode)) {
        truth.files.emplace_back(size, shown);
        truth.file_days.emplace_back(floorDay(st.st_mtime),
                                     floorDay(std::max(st.st_mtime, st.st_atime)));
    }
    // Only directories get an entry in dirs; every other type returns here with just its own size.
    if (!S_ISDIR(st.st_mode)) return here;
    // The unlistable directory keeps only its own size and its contents go uncounted; the loop
    // below carries its incomplete mark up to every ancestor.
    here.incomplete = unlistable.count(shown) > 0;
    if (!here.incomplete) {
        DIR *dir = opendir(path.c_str());
        std::vector<std::string> names;
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
        // Hard links are walked once per name: hard1 and hard2 each add 5000 bytes, as du -l
        // counts them.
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

// Whitespace-separated words of a line.
std::vector<std::string> wordsOf(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The line after its first n words and the blank after them.
std::string afterWords(const std::string &line, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Leading and repeated blanks are skipped before each word, and if the line runs out find
        // returns npos and the result is empty. Example: "  a b  c" with n 2 stops at the blank
        // after b and returns " c", keeping a name's own blanks.
        at = line.find_first_not_of(' ', at);
        at = line.find(' ', at);
    }
    return at == std::string::npos ? "" : line.substr(at + 1);
}

// The rows of the text table titled title (no heading, no note).
std::vector<std::string> tableRows(const std::string &report, const std::string &title) {
    std::istringstream in(report);
    std::vector<std::string> rows;
    std::string line;
    // Lines are skipped until one equals the title exactly; if none does, the stream is exhausted
    // and no rows come back.
    while (std::getline(in, line) && line != title) {
    }
    std::getline(in, line);  // the headings
    // A table ends at its first blank line or at the end of the report; note lines inside it are
    // dropped rather than ending it.
    while (std::getline(in, line) && !line.empty()) {
        if (line.rfind("  Note: ", 0) != 0) rows.push_back(line);
    }
    return rows;
}

// The number a cell shows, without a lower-bound mark.
std::uint64_t numberOf(const std::string &cell) {
    // stoull skips leading blanks and stops at the first non-digit, so "5000+" reads 5000; a cell
    // with no leading digits throws.
    return std::stoull(cell);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ages are measured from this fixed instant, passed to the report as --now, so the results do not
// depend on when the test runs.
constexpr std::int64_t kReference = 1750000000;  // 2025-06-15 15:06:40 UTC
constexpr std::int64_t kDay = 86400;
// Age thresholds in days, given to --days; the age table is expected to have one row for each.
const std::vector<std::int64_t> kAges = {0, 1, 30, 365, 1000};

// name (relative to t/), size, mtime age in seconds, atime age in seconds.
struct TestFile {
    std::string name;
    std::uint64_t size;
    std::int64_t modified_ago, accessed_ago;
};

// Sizes fall into several different histogram bins and times straddle day limits; locked/hidden
// lies in the directory the scan cannot list, so neither the walk nor the scan counts it.
const TestFile kFiles[] = {
    {"big/blob", 300000, 400 * kDay, 400 * kDay},
    {"big/sub/deep/f", 1000, 30 * kDay - 3600, 2 * kDay},
    {"big/hard1", 5000, 31 * kDay + 60, 31 * kDay + 60},
    {"small/a|b", 10, 1 * kDay, 0},
    {"small/line\nbreak", 20, 1200 * kDay, 1200 * kDay},
    {"small/<>&\"'", 30, 29 * kDay, 5 * kDay},
    {"small/bad\xff", 40, 0, 0},
    {"small/0", 0, 366 * kDay, 366 * kDay},
    {"locked/hidden", 777, 0, 0},
};

void setTimes(const std::string &path, std::int64_t modified_ago, std::int64_t accessed_ago) {
    // utimensat takes the access time first, then the modification time; AT_SYMLINK_NOFOLLOW sets
    // the times of the named object itself.
    const struct timespec times[2] = {{static_cast<time_t>(kReference - accessed_ago), 0},
                                      {static_cast<time_t>(kReference - modified_ago), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class ReportTree : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *dir :
             {"t", "t/big", "t/big/sub", "t/big/sub/deep", "t/small", "t/empty", "t/we|ird<dir>"}) {
            tree.dir(dir);
        }
        tree.dir("t/locked", 0700);  // root's: the scanning user cannot list it
        for (const TestFile &file : kFiles) {
            const std::string path = tree.path("t/" + file.name);
            tree.file("t/" + file.name);
            // truncate sets the apparent size without writing data, so each file's size matches
            // kFiles exactly.
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(file.size)), 0);
            setTimes(path, file.modified_ago, file.accessed_ago);
        }
        // A second name for hard1 in another directory: both names are walked, and the summary
        // expects 2 entries with several links and 5000 bytes counted more than once.
        ASSERT_EQ(link(tree.path("t/big/hard1").c_str(), tree.path("t/small/hard2").c_str()), 0);
        tree.symlink("a|b", "t/small/link");
        tree.fifo("t/small/fifo");
        // The file and the link get different owners but share one group, so the owner table has
        // more rows than the group table; giving files to other owners needs privilege.
        ASSERT_EQ(lchown(tree.path("t/big/blob").c_str(), 1234, 5678), 0);
        ASSERT_EQ(lchown(tree.path("t/small/link").c_str(), 4321, 5678), 0);
        // The walk runs after every change to the tree and treats t/locked as unlistable, matching
        // what the unprivileged scan will find.
        walkTree(tree.path("t"), "t", {"t/locked"}, truth);
        // 1750000000 lies 54400 seconds into its day, so a time up to 32000 seconds later still
        // falls on the reference day.
        truth.reference_day = floorDay(kReference);
        scanAndReport();
    }

    // Scans as the unprivileged user with every object and listing failures
    // written, and reports with every line and the test's ages.
    void scanAndReport() {
        testing_support::RunOptions as_nobody;
        as_nobody.cwd = tree.root();
        as_nobody.drop_privileges = true;
        const auto scan = runProgram(TREESCAN_PATH, {"-lrae", "t"}, as_nobody);
        // Exit code 1 is expected because the scan could not list t/locked; 0 would mean the tree
        // is not what the tests assume.
        ASSERT_EQ(scan.exit_code, 1) << "t/locked was listed: " << scan.err;
        std::ofstream(out.path("t.scan"), std::ios::binary) << scan.out;
        std::string days;
        // Builds "0,1,30,365,1000" from kAges for --days.
        for (const std::int64_t age : kAges)
            days += (days.empty() ? "" : ",") + std::to_string(age);
        // The text report goes to standard output, while the HTML page and the export are written
        // under out, a tree apart from the scanned one.
        const auto result = runProgram(
            TREESCAN_REPORT_PATH,
            {"-n", "1000", "--now", "@" + std::to_string(kReference), "--days", days, "--text",
             "--html", out.path("t.html"), "--ncdu", out.path("t.json"), out.path("t.scan")});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_EQ(result.err, "");
        report = result.out;
    }

    testing_support::TempTree tree, out;
    Truth truth;
    std::string report;
};

// Each table must list every directory exactly once, with the walk's totals, and mark a lower
// bound with '+' exactly where the walk found an incomplete subtree.
TEST_F(ReportTree, DirectoriesByBytesAndEntriesAgreeWithLstat) {
    for (const bool by_bytes : {true, false}) {
        const std::string title = by_bytes ? "Directories by bytes (whole subtree)"
                                           : "Directories by entries (whole subtree)";
        std::map<std::string, DirTruth> shown;
        for (const std::string &row : tableRows(report, title)) {
            const auto words = wordsOf(row);
            ASSERT_GE(words.size(), 5u) << row;
            // The column order differs: the bytes table starts with bytes and has entries fourth,
            // the entries table starts with entries and has bytes second; the path follows the
            // first four words in both.
            const std::string &bytes = by_bytes ? words[0] : words[1];
            const std::string &entries = by_bytes ? words[3] : words[0];
            shown[afterWords(row, 4)] = {numberOf(bytes), numberOf(entries), bytes.back() == '+'};
            EXPECT_EQ(bytes.back() == '+', entries.back() == '+') << row;
        }
        ASSERT_EQ(shown.size(), truth.dirs.size()) << title;
        for (const auto &[path, expected] : truth.dirs) {
            ASSERT_EQ(shown.count(path), 1u) << title << ": " << path;
            EXPECT_EQ(shown[path].bytes, expected.bytes) << path;
            EXPECT_EQ(shown[path].entries, expected.entries) << path;
            EXPECT_EQ(shown[path].incomplete, expected.incomplete) << path;
        }
    }
    // t is incomplete because t/locked lies below it, while t/big holds nothing unlistable; these
    // two checks guard the tree itself.
    EXPECT_TRUE(truth.dirs["t"].incomplete);  // the tree is what it claims
    EXPECT_FALSE(truth.dirs["t/big"].incomplete);
}

TEST_F(ReportTree, RootTotalIsWhatDuCountsLinkByLink) {
    testing_support::RunOptions as_nobody;
    as_nobody.cwd = tree.root();
    as_nobody.drop_privileges = true;
    // du also runs unprivileged, so it too skips t/locked's contents, and -l counts every hard
    // link, as the walk does.
    const auto du =
        runProgram("/usr/bin/du", {"--apparent-size", "-b", "-l", "-s", "t"}, as_nobody);
    ASSERT_FALSE(du.out.empty()) << du.err;
    const auto row = tableRows(report, "Directories by bytes (whole subtree)").at(0);
    // stoull reads the leading number of du's "bytes<TAB>t" line; the first row of the bytes table
    // must be the root.
    EXPECT_EQ(numberOf(wordsOf(row)[0]), std::stoull(du.out)) << row;
    EXPECT_EQ(afterWords(row, 4), "t");
}

TEST_F(ReportTree, UsageByOwnerAndGroupAgreesWithLstat) {
    for (const bool owners : {true, false}) {
        const auto &expected = owners ? truth.owners : truth.groups;
        const auto rows = tableRows(report, owners ? "Usage by owner" : "Usage by group");
        ASSERT_EQ(rows.size(), expected.size());
        // Starting at the largest value lets the first row pass; after that no row may show more
        // bytes than the one before it.
        std::uint64_t last_bytes = UINT64_MAX;
        for (const std::string &row : rows) {
            const auto words = wordsOf(row);
            // Each row begins with the numeric id, followed by entries and bytes.
            const auto id = static_cast<std::uint32_t>(numberOf(words[0]));
            ASSERT_EQ(expected.count(id), 1u) << row;
            EXPECT_EQ(numberOf(words[1]), expected.at(id).entries) << row;
            EXPECT_EQ(numberOf(words[2]), expected.at(id).bytes) << row;
            EXPECT_LE(numberOf(words[2]), last_bytes) << "not largest first: " << row;
            last_bytes = numberOf(words[2]);
        }
    }
}

TEST_F(ReportTree, LargestFilesAreTheRegularFilesBySize) {
    auto expected = truth.files;
    // Largest first, ties by path; only sizes are compared below, so the order of the two
    // 5000-byte hard links does not matter.
    std::sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    const auto rows = tableRows(report, "Largest files");
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(numberOf(wordsOf(rows[i])[0]), expected[i].first) << rows[i];
    }
    // Names come out on one line, escaped so that no two look alike.
    const std::string text = report;
    // A line break in a name is shown as a backslash and n, and the byte 0xff as \xff, so each row
    // stays on one line.
    EXPECT_NE(text.find(" t/small/line\\nbreak\n"), std::string::npos);
    EXPECT_NE(text.find(" t/small/bad\\xff\n"), std::string::npos);
    EXPECT_NE(text.find(" t/small/a|b\n"), std::string::npos);
    EXPECT_NE(text.find(" t/small/<>&\"'\n"), std::string::npos);
}

TEST_F(ReportTree, AgesCountWholeDaysBeforeTheReference) {
    const auto rows = tableRows(report, "Regular files by age");
    ASSERT_EQ(rows.size(), kAges.size());
    for (std::size_t i = 0; i < kAges.size(); ++i) {
        Use modified, unused;
        // A file counts in every row whose threshold its age reaches, so the rows are cumulative:
        // big/blob, modified 400 days back, counts at 0, 1, 30 and 365 but not at 1000.
        for (std::size_t f = 0; f < truth.file_days.size(); ++f) {
            const auto [modified_day, used_day] = truth.file_days[f];
            const std::uint64_t size = truth.files[f].first;
            // Example: big/sub/deep/f was modified 30 days less an hour back, 58000 seconds into
            // its day, so its day lies exactly 30 days before the reference day and it counts in
            // the 30 row.
            if (truth.reference_day - modified_day >= kAges[i])
                modified = {modified.entries + 1, modified.bytes + size};
            // Last use is the later of modification and access: small/a|b, modified a day back but
            // accessed at the reference, counts in the 0 row only.
            if (truth.reference_day - used_day >= kAges[i])
                unused = {unused.entries + 1, unused.bytes + size};
        }
        const auto words = wordsOf(rows[i]);
        ASSERT_EQ(words.size(), 9u) << rows[i];
        // Words 1 and 2 hold the modified count and bytes, words 5 and 6 the unused ones; the
        // words between are not checked.
        EXPECT_EQ(numberOf(words[0]), static_cast<std::uint64_t>(kAges[i]));
        EXPECT_EQ((Use{numberOf(words[1]), numberOf(words[2])}), modified) << rows[i];
        EXPECT_EQ((Use{numberOf(words[5]), numberOf(words[6])}), unused) << rows[i];
    }
}

TEST_F(ReportTree, SizeHistogramUsesRobinhoodsBins) {
    // Lower bounds of the ten bins; from 1 on, each bound is 32 times the one before.
    const std::array<std::uint64_t, 10> floors = {
        0, 1, 32, 1 << 10, 32 << 10, 1 << 20, 32 << 20, 1ULL << 30, 32ULL << 30, 1ULL << 40};
    std::array<Use, 10> expected{};
    for (const auto &[size, path] : truth.files) {
        // upper_bound finds the first bound above size, and the bin is the one before it: 0 falls
        // in bin 0, 10 in bin 1, 1000 in bin 2, 5000 in bin 3 and 300000 in bin 4.
        const auto bin = std::upper_bound(floors.begin(), floors.end(), size) - floors.begin() - 1;
        expected[static_cast<std::size_t>(bin)].entries++;
        expected[static_cast<std::size_t>(bin)].bytes += size;
    }
    const auto rows = tableRows(report, "Regular files by size");
    ASSERT_EQ(rows.size(), floors.size());
    for (std::size_t bin = 0; bin < floors.size(); ++bin) {
        const auto words = wordsOf(rows[bin]);
        const std::size_t n = words.size();
        // Entries and bytes are read fourth and third from the end, so the words before them need
        // not be counted.
        EXPECT_EQ((Use{numberOf(words[n - 4]), numberOf(words[n - 3])}), expected[bin])
            << rows[bin];
    }
}

TEST_F(ReportTree, SummaryCountsEveryObjectAndTheLimits) {
    std::map<std::uint32_t, std::uint64_t> by_type;
    // Every walked path counts once by type: 8 directories with t/locked, 9 regular files with
    // both hard-link names, 1 link and 1 FIFO.
    for (const auto &[path, type] : truth.types) by_type[type]++;
    const std::map<std::string, std::uint64_t> expected = {
        {"directories", by_type[S_IFDIR]},
        {"regular files (bytes: their sizes)", by_type[S_IFREG]},
        {"symbolic links", by_type[S_IFLNK]},
        {"other objects", by_type[S_IFIFO]},
        {"bytes of every object, each link counted", truth.dirs["t"].bytes},
        {"entries with several hard links (bytes: their sizes)", 2},
        {"at most counted more than once, in bytes", 5000},
        {"directories not listed whole (listing failures)", 1},
        {"paths that could not be read (error lines)", 0},
    };
    // A label is matched at the start of its row, two blanks, the label, then a blank, so a label
    // that merely begins another does not match it.
    const auto rows = tableRows(report, "Summary");
    for (const auto &[label, count] : expected) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string &r) {
            return r.rfind("  " + label + " ", 0) == 0;
        });
        ASSERT_NE(row, rows.end()) << label;
        // Dropping the two blanks and the label leaves the count as the first word.
        EXPECT_EQ(numberOf(wordsOf(row->substr(label.size() + 2))[0]), count) << *row;
    }
    const auto errors = tableRows(report, "Errors");
    // The single error row must name t/locked with its permission failure.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Permission denied t/locked"), std::string::npos) << errors[0];
}

TEST_F(ReportTree, HtmlEscapesNamesAndDrawsEveryDirectory) {
    const std::string html = readFile(out.path("t.html"));
    // Each special character of the name must appear as its HTML entity inside the cell; the
    // checks after it make sure no raw form appears anywhere.
    EXPECT_NE(html.find(">t/small/&lt;&gt;&amp;&quot;&#39;</td>"), std::string::npos);
    EXPECT_NE(html.find(">t/small/line\\nbreak</td>"), std::string::npos);
    EXPECT_NE(html.find(">t/small/bad\\xff</td>"), std::string::npos);
    EXPECT_EQ(html.find("<>&"), std::string::npos);
    EXPECT_EQ(html.find('\xff'), std::string::npos);
    EXPECT_EQ(html.find("line\nbreak"), std::string::npos);
    // One piece for each directory within the three levels drawn, t itself in the center.
    std::size_t pieces = 0;
    // Counts path elements of directory pieces; moving one past each match keeps a match from
    // being counted twice.
    for (std::size_t at = 0; (at = html.find("<path class=\"piece dir", at)) != std::string::npos;
         ++at) {
        ++pieces;
    }
    // Every directory but t is drawn as such a path; t is the centre, found below by its cx, cy
    // and r.
    EXPECT_EQ(pieces, truth.dirs.size() - 1);
    EXPECT_NE(html.find("class=\"piece dir error-below center\" cx=\"360.00\" cy=\"360.00\" "
                        "r=\"72.00\" fill=\"#ddd\" data-path=\"t\""),
              std::string::npos);
    // The unlistable directory is drawn with a class of its own.
    EXPECT_NE(html.find("<path class=\"piece dir not-read\""), std::string::npos);
    // The tooltip of the empty directory shows its bytes in digits and in KiB and its entry count;
    // the | stays as it is while < and > become entities.
    EXPECT_NE(html.find("data-path=\"t/we|ird&lt;dir&gt;\"><title>t/we|ird&lt;dir&gt;\n4,096 bytes "
                        "(4.0 KiB)\n0 entries</title>"),
              std::string::npos);
    // The script's data names them too, escaped so that none ends its element.
    const std::size_t data = html.find("<script type=\"application/json\" id=\"scan-data\">");
    // Without the data script, the checks on its content are skipped.
    if (data != std::string::npos) {
        const std::string json = html.substr(data, html.find("</script>", data) - data);
        for (const char *name : {R"("n":"\u003c\u003e\u0026\"'")", R"("n":"line\\nbreak")",
                                 R"("n":"bad\\xff")", R"("n":"we|ird\u003cdir\u003e")"}) {
            EXPECT_NE(json.find(name), std::string::npos) << name;
        }
        EXPECT_NE(json.find(R"("n":"locked","k":"d","b":4096,"e":0,"a":[0,0,0,0,0,0],"m":"!")"),
                  std::string::npos);
    }
    // Outside its scripts (whose d3 carries its home page in a comment) the
    // page names nothing to fetch.
    std::string outside = html;
    // Each script is cut from "<script" through the end of its "</script>", whose nine characters
    // the + 9 covers.
    for (std::size_t at; (at = outside.find("<script")) != std::string::npos;) {
        outside.erase(at, outside.find("</script>", at) + 9 - at);
    }
    // With the scripts removed, none of these marks of an outside resource may remain.
    for (const char *fetch : {"http", " src=", " href=", "url("}) {
        EXPECT_EQ(outside.find(fetch), std::string::npos) << "the page must need nothing else";
    }
}

// The items of an export: path -> asize, and the paths with read_error and with "excluded".
struct NcduItems {
    // sizes holds each item's own asize; subtree_bytes holds the sum over the item and everything
    // below it.
    std::map<std::string, std::uint64_t> sizes;
    std::map<std::string, std::uint64_t> subtree_bytes;
    std::set<std::string> read_errors;
    std::map<std::string, std::string> excluded;
};

NcduItems ncduItems(const std::string &export_file) {
    // The script's output is read as one line per item: kind, depth, asize, read_error, the
    // excluded reason or "-", and the name in hex.
    const auto items = runProgram(PYTHON3_PATH, {NCDU_ITEMS_SCRIPT, export_file});
    EXPECT_EQ(items.exit_code, 0) << items.err;
    NcduItems found;
    std::vector<std::string> path_at_depth;
    std::istringstream lines(items.out);
    for (std::string kind, excluded, name_hex; lines >> kind;) {
        std::size_t depth;
        std::uint64_t asize;
        int read_error;
        lines >> depth >> asize >> read_error >> excluded >> name_hex;
        std::string name;
        // Hex keeps names with blanks, line breaks or invalid bytes in one word; each pair of
        // digits gives one byte.
        for (std::size_t i = 0; i + 1 < name_hex.size(); i += 2) {
            name += static_cast<char>(std::stoi(name_hex.substr(i, 2), nullptr, 16));
        }
        // Resizing to depth + 1 drops the paths of a previous, deeper branch; a path is built on
        // its parent's at depth - 1, so items must come parents first.
        path_at_depth.resize(depth + 1);
        path_at_depth[depth] = depth == 0 ? name : path_at_depth[depth - 1] + "/" + name;
        const std::string &path = path_at_depth[depth];
        found.sizes[path] = asize;
        // Each item's size is added to itself and to every ancestor, so a directory's
        // subtree_bytes sums its whole subtree.
        for (std::size_t d = 0; d <= depth; ++d) found.subtree_bytes[path_at_depth[d]] += asize;
        if (read_error) found.read_errors.insert(path);
        if (excluded != "-") found.excluded[path] = excluded;
    }
    return found;
}

TEST_F(ReportTree, NcduExportHoldsTheTreeByteForByte) {
    NcduItems items = ncduItems(out.path("t.json"));
    auto &sizes = items.sizes;
    auto &subtree_bytes = items.subtree_bytes;
    // As many items as objects walked, and each walked path present, so the export holds nothing
    // extra and misses nothing.
    ASSERT_EQ(sizes.size(), truth.types.size());
    for (const auto &[path, type] : truth.types) {
        ASSERT_EQ(sizes.count(path), 1u) << path;
        // Only directories have a subtree total to compare; every regular file's own size is
        // checked next.
        if (type == S_IFDIR) {
            EXPECT_EQ(subtree_bytes[path], truth.dirs[path].bytes) << path;
        }
    }
    for (const auto &[size, path] : truth.files) EXPECT_EQ(sizes[path], size) << path;
    // Only the unlistable directory carries a read error, and the full scan leaves nothing out.
    EXPECT_EQ(items.read_errors, std::set<std::string>{"t/locked"});
    EXPECT_TRUE(items.excluded.empty());
}

// Directories a scan left out (treescan -E) are listed with their reasons,
// bound the totals above them, and are excluded in the export as ncdu marks them.
TEST_F(ReportTree, PartsLeftOutAreListedAndBoundTheTotalsAbove) {
    testing_support::RunOptions as_nobody;
    as_nobody.cwd = tree.root();
    as_nobody.drop_privileges = true;
    const auto scan =
        runProgram(TREESCAN_PATH, {"-lrae", "-E", "deep", "-E", "we*", "t"}, as_nobody);
    ASSERT_EQ(scan.exit_code, 1) << "t/locked was listed: " << scan.err;
    std::ofstream(out.path("part.scan"), std::ios::binary) << scan.out;
    const auto result = runProgram(TREESCAN_REPORT_PATH, {"-n", "1000", "--text", "--ncdu",
                                                          out.path("part.json"),
                                                          out.path("part.scan")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto rows = tableRows(result.out, "Left out of the scan");
    // Each row gives the reason, the pattern and the path; the pattern column is padded, so we* is
    // followed by two blanks.
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()),
              (std::set<std::string>{"  excluded: pattern deep t/big/sub/deep",
                                     "  excluded: pattern we*  t/we|ird<dir>"}));
    std::set<std::string> bounded;
    for (const std::string &row : tableRows(result.out, "Directories by bytes (whole subtree)")) {
        if (wordsOf(row)[0].back() == '+') bounded.insert(afterWords(row, 4));
        if (afterWords(row, 4) == "t") {
            // Only f's 1000 bytes go missing from t: both left-out directories still count their
            // own sizes, and t/we|ird<dir> holds nothing.
            EXPECT_EQ(numberOf(wordsOf(row)[0]), truth.dirs["t"].bytes - 1000) << row;
        }
    }
    // The '+' marks each left-out directory, t/locked and every directory above them; t/small and
    // t/empty carry none.
    EXPECT_EQ(bounded, (std::set<std::string>{"t", "t/big", "t/big/sub", "t/big/sub/deep",
                                              "t/we|ird<dir>", "t/locked"}));
    const NcduItems items = ncduItems(out.path("part.json"));
    EXPECT_EQ(items.excluded, (std::map<std::string, std::string>{
                                  {"t/big/sub/deep", "pattern"}, {"t/we|ird<dir>", "pattern"}}));
    // The export's total for t lacks the same 1000 bytes.
    EXPECT_EQ(items.subtree_bytes.at("t"), truth.dirs["t"].bytes - 1000);
}

}  // namespace

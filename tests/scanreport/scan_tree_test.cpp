// Where the lines of a stream go: the walk's joining rules and pre-order,
// through the reader, on streams written out by hand.
#include "scanreport/scan_tree.h"

#include "scanreport/page_data.h"
#include "scanreport/picture_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The events of a walk as one line: +NAME:DEPTH for an entry, -PATH=BYTES,
// ENTRIES,ERRORS for a directory left (and + when incomplete), !PATH for a
// listing failure (!?PATH when no open directory has that path), <PATH for a
// directory left out.
class EventLog : public TreeVisitor {
  public:
    // Depth is 0 for a root and grows by one per directory level; the name is only the last part,
    // e.g. "F d/s/b 5" gives +b:2.
    void entry(const ScanRecord &, const Placement &placement) override {
        add("+" + std::string(placement.name) + ":" + std::to_string(placement.depth));
    }
    // A directory's bytes count its own 100 plus everything below it, and entries count every
    // descendant but not itself. For example d=216,4,0 is 100 + a 10 + s (100 + 5) + c 1, with a,
    // s, b and c as the 4 entries.
    void leave(const OpenDirectory &dir) override {
        add("-" + dir.path + "=" + std::to_string(dir.totals.bytes) + "," +
            std::to_string(dir.totals.entries) + "," + std::to_string(dir.totals.errors) +
            (dir.totals.incomplete ? "+" : ""));
    }
    // The event names the open directory's listed_path, not the record's, so "L d/s/." shows as
    // !d/s.
    void listingFailure(const ScanRecord &record, const OpenDirectory *dir) override {
        add(dir == nullptr ? "!?" + std::string(record.path) : "!" + dir->listed_path);
    }
    void leftOut(const ScanRecord &record, const OpenDirectory *dir) override {
        add(dir == nullptr ? "<?" + std::string(record.path) : "<" + dir->listed_path);
    }
    std::string text;

  private:
    // Events are joined by single spaces with none in front, so a walk with no events gives "".
    void add(const std::string &event) { text += (text.empty() ? "" : " ") + event; }
};

// Lines "D path" (a directory of 100 bytes), "F path size", "E path" (an
// lstat failure), "L path" (a listing failure, path ending in "."), "O path"
// and "M path" (a directory left out by a pattern, on another file system),
// made into a 12-column stream with its totals.
std::string streamOf(const std::vector<std::string> &lines) {
    std::string body;
    // These feed only the trailer: E, L, O and M lines count as neither files nor dirs, and bytes
    // sums file sizes only, not the directories' 100.
    unsigned long long files = 0, dirs = 0, bytes = 0;
    for (const std::string &line : lines) {
        const char kind = line[0];
        // Every line must start with a kind letter and one space, since the path begins at index
        // 2.
        std::string path = line.substr(2);
        unsigned long long size = 100;
        if (kind == 'F') {
            // The size is split off at the last space, so a path may itself hold spaces. For
            // example "F d/a\nb|c 7" gives the path "d/a\nb|c" and the size 7.
            size = std::stoull(path.substr(path.rfind(' ') + 1));
            path = path.substr(0, path.rfind(' '));
            ++files;
            bytes += size;
        }
        if (kind == 'D') ++dirs;
        if (kind == 'D' || kind == 'F') {
            // D and F lines differ only in the filetype column and size: link count 1, all three
            // times 5, and errno and error empty.
            body += std::string(kind == 'D' ? "16384" : "32768") + "|0755|0|0|1|5|5|5|" +
                    std::to_string(size) + "|||" + path + "\n";
        } else if (kind == 'O' || kind == 'M') {
            // A left-out line has errno 0 and puts its reason in the error column; only its text
            // tells a pattern from another file system.
            body += std::string("0|||||||||0|excluded: ") +
                    (kind == 'O' ? "pattern n*" : "other file system") + "|" + path + "\n";
        } else {
            // E and L lines are the same error line with errno 13; they differ only in the path,
            // and the L cases end in ".".
            body += "0|||||||||13|Permission denied|" + path + "\n";
        }
    }
    // For D d and F d/a 10 the trailer would be 1|1|0|10.
    return "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
           "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path\n" +
           body + "@files|dir|other|bytes\n" + std::to_string(files) + "|" + std::to_string(dirs) +
           "|0|" + std::to_string(bytes) + "\n";
}

// Reads a stream into visitor; "" or the reader's complaint.
std::string readStreamInto(const std::string &stream, TreeVisitor &visitor) {
    // fmemopen only reads the buffer in mode "r", which is why the const_cast is there. The stream
    // outlives file because it is the caller's argument.
    FILE *file = fmemopen(const_cast<char *>(stream.data()), stream.size(), "r");
    ScanReader *reader = ScanReaderFromFile(file);
    ScanTree tree({&visitor});
    ScanRecord record;
    int result;
    while ((result = ScanReaderNext(reader, &record)) == 1) tree.add(record);
    tree.finish();
    // The error text is copied before ScanReaderClose, and the reader is not touched after that.
    const std::string error = ScanReaderError(reader);
    ScanReaderClose(reader);
    std::fclose(file);
    // Any end other than 0 is turned into a complaint, even if some records were already placed.
    return result == 0 ? "" : "reader: " + error;
}

std::string readInto(const std::vector<std::string> &lines, TreeVisitor &visitor) {
    return readStreamInto(streamOf(lines), visitor);
}

// A stream the reader rejects yields its complaint in place of the events, so the mismatch shows
// why.
std::string eventsOf(const std::vector<std::string> &lines) {
    EventLog log;
    const std::string complaint = readInto(lines, log);
    return complaint.empty() ? log.text : complaint;
}

struct TreeCase {
    const char *name;
    std::vector<std::string> lines;
    const char *events;
};

// An E line below a directory is an entry and an error but not one of the entries. For example
// d=101,1,1 has a as its only entry and gone as its error.
const TreeCase kJoiningCases[] = {
    {"pre-order closes a subtree at the first line outside it",
     {"D d", "F d/a 10", "D d/s", "F d/s/b 5", "F d/c 1"},
     "+d:0 +a:1 +s:1 +b:2 -d/s=105,1,0 +c:1 -d=216,4,0"},
    {"operand with two slashes: d//x, then d/x/y",
     {"D d//", "D d//x", "F d/x/y 3", "F d//z 4"},
     "+d//:0 +x:1 +y:2 -d//x=103,1,0 +z:1 -d//=207,3,0"},
    {"operand with one slash",
     {"D d/", "F d/x 1", "D d/e"},
     "+d/:0 +x:1 +e:1 -d/e=100,0,0 -d/=201,2,0"},
    {"the root joins without a second slash",
     {"D /", "D /x", "F /x/y 1", "F /z 2"},
     "+/:0 +x:1 +y:2 -/x=101,1,0 +z:1 -/=203,3,0"},
    {"the operand // lists as /, its entries as //x and below /x/y",
     {"D //", "D //x", "F /x/y 1"},
     "+//:0 +x:1 +y:2 -//x=101,1,0 -//=201,2,0"},
    {"an operand given twice is two roots",
     {"D d", "F d/a 1", "D d", "F d/a 1"},
     "+d:0 +a:1 -d=101,1,0 +d:0 +a:1 -d=101,1,0"},
    {"files, missing operands and directories are all roots",
     {"F f 5", "E missing", "D d", "F d/a 1", "E d/gone"},
     "+f:0 +missing:0 +d:0 +a:1 +gone:1 -d=101,1,1"},
    {"a name that only starts like the directory is not in it",
     {"D d", "F dd/x 1", "D d/x"},
     "+d:0 -d=100,0,0 +dd/x:0 +d/x:0 -d/x=100,0,0"},
    {"names may hold line breaks and bars", {"D d", "F d/a\nb|c 7"}, "+d:0 +a\nb|c:1 -d=107,1,0"},
};

class JoiningRules : public ::testing::TestWithParam<TreeCase> {};

TEST_P(JoiningRules, PlacesEveryLine) {
    // The whole line is compared, so event order and every directory's totals are checked
    // together.
    EXPECT_EQ(eventsOf(GetParam().lines), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Streams, JoiningRules, ::testing::ValuesIn(kJoiningCases));

// A listing failure first closes the directories open below the failed one. It then adds an error
// and the + to each directory up to the root. For example d/s=201,2,1+ closes d/s/t=101 first, and
// d=303,4,1+ is 100 + 201 + b 2.
const TreeCase kListingFailureCases[] = {
    {"a failure closes what is open below its directory and marks the way up",
     {"D d", "D d/s", "D d/s/t", "F d/s/t/a 1", "L d/s/.", "F d/b 2"},
     "+d:0 +s:1 +t:2 +a:3 -d/s/t=101,1,0 !d/s -d/s=201,2,1+ +b:1 -d=303,4,1+"},
    {"the root's failure is /.", {"D /", "F /a 1", "L /."}, "+/:0 +a:1 !/ -/=101,1,1+"},
    {"the operand d// fails as d//.",
     {"D d//", "D d//x", "L d//."},
     "+d//:0 +x:1 -d//x=100,0,0 !d/ -d//=200,1,1+"},
    {"below d// a failure names the listed path",
     {"D d//", "D d//x", "L d/x/.", "F d//y 1"},
     "+d//:0 +x:1 !d/x -d//x=100,0,1+ +y:1 -d//=201,2,1+"},
    {"a failure of no open directory is kept apart",
     {"F d/a 1", "L d/.", "D e"},
     "+d/a:0 !?d +e:0 -e=100,0,0"},
    {"a failure that does not follow its directory is an error line",
     {"D d", "L e/.", "F d/a 1"},
     "+d:0 -d=100,0,0 +e/.:0 +d/a:0"},
    {"a directory left out makes lower bounds up the way, and no error",
     {"D d", "D d/n", "O d/n/.", "D d/m", "M d/m/.", "F d/b 2"},
     "+d:0 +n:1 <d/n -d/n=100,0,0+ +m:1 <d/m -d/m=100,0,0+ +b:1 -d=302,3,0+"},
};

class ListingFailures : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ListingFailures, MarkTheirDirectory) {
    EXPECT_EQ(eventsOf(GetParam().lines), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Streams, ListingFailures, ::testing::ValuesIn(kListingFailureCases));

// The picture as one line: NAME=BYTES, ncdu's marks, [children], and
// +HIDDEN:BYTES for a directory's other piece; the top's old bytes after |.
std::string shapeOf(const PictureNode &node) {
    // A kOther node is a directory's rest piece: the number of entries it hides and their bytes.
    // For example +1:5 inside s is the hidden b.
    if (node.kind == PictureNode::kOther) {
        return "+" + std::to_string(node.hidden) + ":" + std::to_string(node.bytes);
    }
    std::string shape = node.name + "=" + std::to_string(node.bytes) + markLetters(node.marks);
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        // Children are bracketed and space-separated, and a node without children gets no
        // brackets.
        shape += (i == 0 ? "[" : " ") + shapeOf(node.children[i]);
    }
    return shape + (node.children.empty() ? "" : "]");
}

struct PictureCase {
    const char *name;
    // budget caps picture.kept(), which the test checks alongside the shape.
    std::size_t budget;
    std::vector<std::string> lines;
    const char *picture;
};

// Every directory is 100 bytes and every time 5 s after 1970; the ages are
// 0 and 1 days, from day 1.
const PictureCase kPictureCases[] = {
    {"the budget keeps the largest entries, each directory's rest is one piece", 3,
     {"D d", "F d/a 10", "D d/s", "F d/s/b 5", "F d/c 1"},
     "d=216[s=105[+1:5] a=10 +1:1]|16,16"},
    {"a directory outranks what is in it, also at equal bytes", 1,
     {"D d", "D d/e", "D d/e/f"}, "d=300[+1:200]|0,0"},
    {"a directory left out leaves nothing of its own behind", 2,
     {"D d", "D d/x", "F d/x/a 50", "D d/y", "F d/y/b 60", "F d/y/c 1"},
     "d=411[y=161[+2:61] +1:150]|111,111"},
    {"ncdu's marks: ! for the failed listing, . on the way up", 10,
     {"D d", "D d/s", "F d/s/a 1", "L d/s/.", "F d/b 2"},
     "d=203.[s=101![a=1] b=2]|3,3"},
    {"ncdu's marks: < for a pattern, > for another file system, . on the way up", 10,
     {"D d", "D d/s", "D d/s/n", "O d/s/n/.", "D d/p", "M d/p/.", "F d/b 2"},
     "d=402.[s=200.[n=100<] p=100> b=2]|2,2"},
    {"an entry not read marks its directory", 10,
     {"D d", "E d/gone", "F d/a 7"}, "d=107.[a=7 gone=0!]|7,7"},
    {"several roots go below the whole scan", 10,
     {"D d", "F d/a 1", "F f 4"}, "scan=105[d=101[a=1] f=4]|5,5"},
};

class PictureBudget : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureBudget, KeepsTheLargestWithTheirDirectories) {
    const PictureCase &c = GetParam();
    // PictureAges gets age limits of 0 and 1 day and the time 86400. The old bytes count files
    // only: in the first case 16 is a 10 + b 5 + c 1, without any directory's 100.
    PictureTree picture(c.budget, PictureAges{{0, 1}, 86400});
    ASSERT_EQ(readInto(c.lines, picture), "");
    // The top stands for the whole scan and shows only when there are several roots. Its 105 bytes
    // and 3 entries match the last case, d 101 + f 4, with entries d, a and f.
    PictureNode top;
    top.name = "scan";
    top.bytes = 105;
    top.entries = 3;
    const PictureNode center = picture.picture(top);
    std::string ages;
    // There is one old-bytes sum per age limit, written after "|" and joined by commas.
    for (const std::uint64_t bytes : center.old_bytes) {
        ages += (ages.empty() ? "|" : ",") + std::to_string(bytes);
    }
    EXPECT_EQ(shapeOf(center) + ages, c.picture);
    EXPECT_LE(picture.kept(), c.budget);
}

INSTANTIATE_TEST_SUITE_P(Streams, PictureBudget, ::testing::ValuesIn(kPictureCases));

// Read once from a pipe without --now, ages count from the newest time seen
// so far; the picture says when that day moved on after a file was counted.
TEST(PictureAges, AreExactUnlessTheNewestDayMovesOn) {
    // At 9 s every time falls on the first day. At 172800, d/b arrives two days on, after d/a was
    // counted against an older newest time, so the ages are no longer exact.
    for (const bool moves : {false, true}) {
        const std::string later = moves ? "172800" : "9";
        // std::nullopt gives no fixed time, so ages count from the newest time read so far.
        PictureTree picture(10, PictureAges{{0, 1}, std::nullopt});
        ASSERT_EQ(readStreamInto("@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
                                 "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|"
                                 "errno|error|path\n16384|0755|0|0|2|5|5|5|100|||d\n"
                                 "32768|0644|0|0|1|5|5|5|10|||d/a\n32768|0644|0|0|1|" +
                                     later + "|" + later + "|" + later +
                                     "|10|||d/b\n@files|dir|other|bytes\n2|1|0|20\n",
                                 picture),
                  "");
        EXPECT_EQ(picture.agesExact(), !moves) << later;
    }
}

}  // namespace

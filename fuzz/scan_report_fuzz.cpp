// Fuzzes treescan-report's reading of streams: whatever the reader accepts
// is placed in the tree and tallied without a fault, the tally agrees with
// the trailer's totals, and every name stays on its line in the text report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scanreport/html_report.h"
#include "scanreport/page_data.h"
#include "scanreport/picture_tree.h"
#include "scanreport/report_tables.h"
#include "scanreport/scan_tree.h"
#include "scanreport/sunburst_svg.h"
#include "scanreport/tally.h"
#include "scanreport/text_report.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Each table gives two lines, one per row and one more for a note, plus a blank line between
// tables: tables of 3 and 1 rows, one noted, give 1 + 6 + 3 = 10.
std::size_t linesExpected(const std::vector<Table> &tables) {
    std::size_t lines = tables.size() - 1;  // the blank lines between tables
    for (const Table &table : tables) lines += 2 + table.rows.size() + !table.note.empty();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "r");
    // An input the stream cannot be opened over is skipped.
    if (file == nullptr) return 0;
    ScanReader *reader = ScanReaderFromFile(file);
    TallySettings settings;
    // Top lists of 3 and age limits of 0, 2 and 30 days.
    settings.top = 3;
    settings.ages_days = {0, 2, 30};
    Tally tally(settings);
    PictureTree picture(4, PictureAges{settings.ages_days, std::nullopt});
    // The tree passes each record it places to both the tally and the picture.
    ScanTree tree({&tally, &picture});
    ScanRecord record;
    int result;
    while ((result = ScanReaderNext(reader, &record)) == 1) tree.add(record);
    // Only a stream read to its end without error, whose trailer totals exist, is finished and
    // checked.
    if (result == 0) {
        tree.finish();
        const ScanTotals *totals = ScanReaderTotals(reader);
        // The tally's file and directory counts and file bytes must equal the trailer's totals.
        Check(tally.summary().files == totals->files &&
              tally.summary().directories == totals->dirs);
        Check(tally.summary().file_bytes == totals->bytes);
        const std::vector<Table> tables = reportTables(tally);
        const std::string text = textReport(tables);
        std::size_t lines = 0;
        // Counting line feeds catches any name whose own line break would add a line to the text
        // report.
        for (const char c : text) lines += c == '\n';
        Check(lines == linesExpected(tables));
        PictureNode total;
        total.bytes = tally.summary().bytes;
        const PictureNode center = picture.picture(total);
        PageContent content;
        content.svg = sunburstSvg(center, 2);
        content.data = pageData(center, PageFacts{});
        content.script = "/* script */";
        // The page is thrown away; only that building it does not fault is tested.
        htmlReport("fuzz", content, tables);
    }
    // The reader is closed before the stream it reads from.
    ScanReaderClose(reader);
    std::fclose(file);
    return 0;
}

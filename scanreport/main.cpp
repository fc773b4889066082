// treescan-report: reads a scan result stream and reports where the bytes
// are: text tables, an HTML page with a picture, an export for ncdu -f.
// Exit status 0: the reports were written; 2: bad usage, a damaged or
// unreadable scan, or an output that could not be written.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "scanreport/ncdu_export.h"
#include "scanreport/options.h"
#include "scanreport/output_file.h"
#include "scanreport/picture_tree.h"
#include "scanreport/read_scan.h"
#include "scanreport/report_failure.h"
#include "scanreport/report_page.h"
#include "scanreport/report_tables.h"
#include "scanreport/tally.h"
#include "scanreport/text_report.h"

namespace {

constexpr int kWritten = 0, kTrouble = 2;

void complain(const std::string &message) {
    std::fprintf(stderr, "treescan-report: %s\n", message.c_str());
}

void writeHtml(OutputFile &out, const Options &options, const Tally &tally,
               const PictureTree &picture, const std::vector<Table> &tables) {
    out.write(reportPage(options, tally, picture, tables));
    out.finish();
}

// Everything after the command line. Output files are opened first, so that
// a bad name fails before a long read, and put in place only at the end,
// after the text report.
int report(const Options &options) {
    refuseSharedFiles(options.input,
                      {{"--html", options.html_file}, {"--ncdu", options.ncdu_file}},
                      options.writesText());
    Tally tally(options.tally);
    PictureTree picture = pictureTreeFor(options);
    std::vector<TreeVisitor *> visitors = {&tally};
    std::optional<OutputFile> html_file, ncdu_file;
    std::optional<NcduExport> ncdu;
    if (!options.html_file.empty()) {
        html_file.emplace(options.html_file);
        visitors.push_back(&picture);
    }
    if (!options.ncdu_file.empty()) {
        ncdu_file.emplace(options.ncdu_file);
        ncdu.emplace(*ncdu_file);
        visitors.push_back(&*ncdu);
    }
    ScanTree tree(visitors);
    readScan(options.input, tree);

    const std::vector<Table> tables = reportTables(tally);
    if (ncdu) {
        const std::int64_t newest = tally.summary().newest_time;
        ncdu->finish(newest == INT64_MIN ? 0 : newest);
        ncdu_file->finish();
    }
    if (html_file) writeHtml(*html_file, options, tally, picture, tables);
    if (options.writesText() && !writeAll(STDOUT_FILENO, textReport(tables))) {
        failWithErrno("write error", errno);
    }
    commitAll({html_file ? &*html_file : nullptr, ncdu_file ? &*ncdu_file : nullptr});
    return kWritten;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const ReportFailure &failure) {
        complain(failure.what());
        std::fputs(kUsage, stderr);
        return kTrouble;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kWritten;
    }
    try {
        return report(options);
    } catch (const ReportFailure &failure) {
        complain(failure.what());
    } catch (const std::bad_alloc &) {
        complain("out of memory");
    } catch (const std::exception &e) {
        complain(e.what());
    }
    return kTrouble;
}

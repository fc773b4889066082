/*
 * Assembles the HTML report from the tally, the pruned picture tree and the tables. A whole-scan
 * node built from the summary counts serves as the picture's center and as the measure of how much
 * was pruned. The page's data is produced only when a page script exists. pictureTreeFor fixes the
 * reference for ages before the main pass. When --now is absent and an HTML page is wanted, it
 * reads a scan file once for its newest time.
 */
#include "scanreport/report_page.h"

#include "scanreport/age_buckets.h"
#include "scanreport/html_report.h"
#include "scanreport/page_data.h"
#include "scanreport/page_script.h"
#include "scanreport/read_scan.h"
#include "scanreport/sunburst_svg.h"
#include "scanreport/text_forms.h"

namespace {

PictureNode wholeScan(const Options &options, const Tally &tally) {
    const ScanSummary &s = tally.summary();
    PictureNode total;
    total.name = options.input == "-" ? "standard input" : options.input;
    total.bytes = s.bytes;
    total.entries = s.directories + s.files + s.links + s.others;
    // Any listing failure, error line or left-out directory marks the whole scan's totals as lower
    // bounds.
    if (s.listing_failures + s.error_lines + s.left_out > 0) total.marks = kMarkErrorBelow;
    return total;
}

std::string pruningNote(const PictureTree &picture, const PictureNode &whole) {
    std::string note;
    // kept() reaching the entry count means nothing was pruned: 8,000 entries, all kept, give the
    // first sentence, while 50,000 entries with 10,000 kept give the second.
    if (picture.kept() >= whole.entries) {
        note = "The picture holds all " + groupedNumber(whole.entries) + " entries of the scan.";
    } else {
        note = "The picture holds the " + groupedNumber(picture.kept()) +
               " entries with the most bytes of the scan's " + groupedNumber(whole.entries) +
               " (at most " + groupedNumber(kPictureBudget) +
               ", so that the page stays small); the other entries of a directory are one grey "
               "piece.";
    }
    note += " A red outline (ncdu's '!') marks a directory not listed whole or an entry not "
            "read, a grey one a directory left out of the scan on purpose (ncdu's '<' for a "
            "pattern, '>' for another file system), a dashed one (ncdu's '.') a directory with "
            "either below it: their totals are lower bounds.";
    if (!picture.agesExact()) {
        note += " Its ages were counted from the newest time seen as the scan was read, which "
                "moved on to a later day: give --now for ages from one day.";
    }
    return note;
}

}  // namespace

PictureTree pictureTreeFor(const Options &options) {
    PictureAges ages{options.tally.ages_days, options.tally.reference_time};
    // The extra pass is made only when an HTML file is wanted and no reference time was given; for
    // standard input it yields nothing.
    if (!ages.reference && !options.html_file.empty()) {
        ages.reference = newestTimeOfFile(options.input);
    }
    return PictureTree(kPictureBudget, std::move(ages));
}

std::string reportPage(const Options &options, const Tally &tally, const PictureTree &picture,
                       const std::vector<Table> &tables) {
    const PictureNode total = wholeScan(options, tally);
    const PictureNode center = picture.picture(total);
    PageContent content;
    content.svg = sunburstSvg(center, options.picture_levels);
    content.pruning_note = pruningNote(picture, total);
    content.script = pageScript();
    if (!content.script.empty()) {
        PageFacts facts;
        facts.levels = options.picture_levels;
        facts.days = options.tally.ages_days;
        facts.reference_day = utcTime(tally.referenceTime()).substr(0, 10);
        facts.ages_exact = picture.agesExact();
        facts.kept = picture.kept();
        facts.budget = kPictureBudget;
        facts.entries = total.entries;
        content.data = pageData(center, facts);
    }
    return htmlReport(total.name, content, tables);
}

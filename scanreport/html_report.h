// The reports as one self-contained HTML page: no script, font, style sheet or
// picture from elsewhere, so it opens from file:// and a mail attachment.
// Its script (when treescan-report was built with one) makes the picture
// explorable; without script the page shows the static picture and tables.
#ifndef SCANREPORT_HTML_REPORT_H
#define SCANREPORT_HTML_REPORT_H

#include <string>
#include <string_view>
#include <vector>

#include "scanreport/report_tables.h"

struct PageContent {
    std::string svg;           // the static picture
    std::string pruning_note;  // what the picture leaves out
    std::string data;          // pageData(), for the script
    std::string_view script;   // pageScript(); empty: a page without script
};

// title: what the page is a report of (the scan's name).
std::string htmlReport(const std::string &title, const PageContent &content,
                       const std::vector<Table> &tables);

#endif

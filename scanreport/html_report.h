// The reports as one self-contained HTML page: no script, font, style sheet or
// picture from elsewhere, so it opens from a mail attachment and without
// JavaScript.
#ifndef SCANREPORT_HTML_REPORT_H
#define SCANREPORT_HTML_REPORT_H

#include <string>
#include <vector>

#include "scanreport/report_tables.h"

// title: what the page is a report of (the scan's name); svg: the picture.
std::string htmlReport(const std::string &title, const std::string &svg,
                       const std::vector<Table> &tables);

#endif

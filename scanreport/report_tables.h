// The reports as tables of display text, shared by the text and the HTML
// output so that both always say the same.
#ifndef SCANREPORT_REPORT_TABLES_H
#define SCANREPORT_REPORT_TABLES_H

#include <string>
#include <vector>

#include "scanreport/tally.h"

struct Column {
    std::string heading;
    bool numeric = true;  // right-aligned
};

struct Table {
    std::string id;  // a short name for anchors
    std::string title;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;  // display text, not yet escaped for HTML
    std::string note;                            // below the table; may be empty
};

// The summary first, then the six reports, then the errors and what the scan left out.
std::vector<Table> reportTables(const Tally &tally);

// The mark after a total that is a lower bound, and what it means.
extern const char *const kLowerBoundMark;

#endif

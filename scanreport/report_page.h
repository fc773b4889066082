// The HTML page of a report: the tables, the static picture and, for the
// page's script, the picture's entries as data.
#ifndef SCANREPORT_REPORT_PAGE_H
#define SCANREPORT_REPORT_PAGE_H

#include <string>
#include <vector>

#include "scanreport/options.h"
#include "scanreport/picture_tree.h"
#include "scanreport/report_tables.h"
#include "scanreport/tally.h"

// How many entries the page's picture keeps at most, whatever the scan: a
// page of a few MiB that a browser draws at once.
constexpr std::size_t kPictureBudget = 10000;

// The picture's tree for options, its ages counted from --now, or else from
// the newest time in the scan, which a scan file is read through once for.
PictureTree pictureTreeFor(const Options &options);

std::string reportPage(const Options &options, const Tally &tally, const PictureTree &picture,
                       const std::vector<Table> &tables);

#endif

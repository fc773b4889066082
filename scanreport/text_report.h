// The reports as plain text: a title, aligned columns, a note.
#ifndef SCANREPORT_TEXT_REPORT_H
#define SCANREPORT_TEXT_REPORT_H

#include <string>
#include <vector>

#include "scanreport/report_tables.h"

std::string textReport(const std::vector<Table> &tables);

#endif

/*
 * Renders report tables as plain text. columnWidths finds each column's widest cell, textLine pads
 * every cell to that width, and textReport joins the tables with blank lines.
 */
#include "scanreport/text_report.h"

#include <algorithm>

namespace {

std::vector<std::size_t> columnWidths(const Table &table) {
    std::vector<std::size_t> widths;
    // Headings count toward the widths too; cells past the last column are not measured.
    for (const Column &column : table.columns) widths.push_back(column.heading.size());
    for (const auto &row : table.rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    return widths;
}

// One line: numbers right-aligned, text left-aligned, the last cell unpadded.
std::string textLine(const Table &table, const std::vector<std::string> &cells,
                     const std::vector<std::size_t> &widths) {
    std::string line = " ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // For width 5 and cell "12", pad is 3; numeric cells take the pad on the left, text cells
        // on the right.
        const std::size_t pad = widths[i] - std::min(widths[i], cells[i].size());
        const bool last = i + 1 == cells.size();
        line += ' ';
        if (table.columns[i].numeric) line.append(pad, ' ');
        line += cells[i];
        if (!table.columns[i].numeric && !last) line.append(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

std::string textTable(const Table &table) {
    const std::vector<std::size_t> widths = columnWidths(table);
    std::vector<std::string> headings;
    for (const Column &column : table.columns) headings.push_back(column.heading);
    std::string out = table.title + "\n" + textLine(table, headings, widths);
    for (const auto &row : table.rows) out += textLine(table, row, widths);
    // The note, when there is one, follows the rows, indented by two spaces.
    if (!table.note.empty()) out += "  Note: " + table.note + "\n";
    return out;
}

}  // namespace

std::string textReport(const std::vector<Table> &tables) {
    std::string out;
    for (const Table &table : tables) {
        if (!out.empty()) out += "\n";
        out += textTable(table);
    }
    return out;
}

#include "scanreport/html_report.h"

#include "scanreport/text_forms.h"

namespace {

constexpr const char *kStyle = R"(<style>
body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.6em}
table{border-collapse:collapse}th,td{padding:2px 10px;border-bottom:1px solid #ddd}
td.n{text-align:right;font-variant-numeric:tabular-nums}th{text-align:left}
td.t{white-space:pre}p.note{color:#555;font-size:.9em}
svg .piece{stroke:#fff;stroke-width:1}svg .piece:hover{opacity:.75}
svg .label{font-size:11px;text-anchor:middle;dominant-baseline:middle;pointer-events:none}
</style>
)";

std::string htmlTable(const Table &table) {
    std::string out = "<h2 id=\"" + table.id + "\">" + htmlEscape(table.title) +
                      "</h2>\n<table class=\"report\" id=\"table-" + table.id + "\">\n<tr>";
    for (const Column &column : table.columns) out += "<th>" + htmlEscape(column.heading) + "</th>";
    out += "</tr>\n";
    for (const auto &row : table.rows) {
        out += "<tr>";
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += table.columns[i].numeric ? "<td class=\"n\">" : "<td class=\"t\">";
            out += htmlEscape(row[i]) + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
    if (!table.note.empty()) out += "<p class=\"note\">" + htmlEscape(table.note) + "</p>\n";
    return out;
}

}  // namespace

std::string htmlReport(const std::string &title, const std::string &svg,
                       const std::vector<Table> &tables) {
    const std::string heading = "Where the bytes are: " + htmlEscape(displayPath(title));
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + heading +
        "</title>\n" + kStyle + "</head>\n<body>\n<h1>" + heading +
        "</h1>\n<h2 id=\"picture\">Bytes by directory</h2>\n<p class=\"note\">Each "
        "ring is a level below the center; a piece's angle is its share of its "
        "parent's bytes. Hover a piece for its path, bytes and entries.</p>\n" +
        svg;
    for (const Table &table : tables) out += htmlTable(table);
    return out + "</body>\n</html>\n";
}

/*
 * Builds the report page as one string, in this order: the style sheet, a heading from the scan's
 * name, the static picture with its note, the hidden explorer markup when there is a script, each
 * table, and finally the scan data as a JSON script element followed by the script itself. Text
 * from the scan or the tables passes through htmlEscape; the svg, data and script go in as given.
 * The explorer markup and the script appear only together, both keyed on a non-empty script.
 */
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
svg .not-read{stroke:#b00;stroke-width:2.5}svg .error-below{stroke:#b00;stroke-dasharray:4 3}
svg .left-out{stroke:#666;stroke-width:2.5}
#explore .controls button{font:inherit;padding:2px 10px}
#explore .controls button[aria-pressed=true]{background:#335;color:#fff}
#crumbs{margin:.8em 0;font-size:1.05em}#crumbs a{color:#24a}#crumbs .here{font-weight:bold}
.explore-body{display:flex;flex-wrap:wrap;gap:1.5em;align-items:flex-start}
#chart{cursor:pointer;flex:none;width:640px;height:640px}#chart .tile-label{font-size:11px;pointer-events:none}
#chart .selected{stroke:#000;stroke-width:2.5}
#entries{min-width:28em}#entries tbody tr{cursor:pointer}
#entries tr.selected td{background:#dde6ff}#entries td.mark{color:#b00;font-weight:bold}
#entries .bar{display:inline-block;height:.7em;background:#88a;margin-right:4px}
#legend .swatch{display:inline-block;width:1em;height:.8em;margin:0 2px 0 8px}
</style>
)";

// Writes a heading and a table for one Table; its id names both the heading anchor and the table,
// as table-ID. Each cell's class comes from its column by position: numeric columns are
// right-aligned, and the others keep their white space. So a row must have no more cells than
// table.columns.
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

// Where the script draws: hidden until it runs, so that without script the
// static picture is what shows.
constexpr const char *kExplorable = R"(<div id="explore" hidden>
<div class="controls"><span role="group" aria-label="view">
<button type="button" id="view-sunburst" aria-pressed="true">Sunburst</button><button type="button" id="view-treemap" aria-pressed="false">Treemap</button>
</span> <span role="group" aria-label="colour">
<button type="button" id="colour-branch" aria-pressed="true">Colour by branch</button><button type="button" id="colour-age" aria-pressed="false">Colour by age</button>
</span></div>
<nav id="crumbs" aria-label="path"></nav>
<div class="explore-body"><svg id="chart" viewBox="0 0 720 720" width="720" height="720" role="img"></svg>
<div><table class="report" id="entries"><thead><tr><th title="marks, as ncdu shows them"></th><th>name</th><th>bytes</th><th>size</th><th>entries</th><th>share</th></tr></thead><tbody></tbody></table>
<p class="note" id="legend"></p></div></div>
<p class="note">A click on a piece, a tile or a name goes into that directory, on the center or the path above goes up; the browser's Back and Forward work. Keys as in ncdu: arrows to choose, Enter or Right to go in, Backspace or Left to go up.</p>
</div>
)";

// The static SVG always goes in. kExplorable follows only when a script will be written, since its
// controls do nothing without one and stay hidden until the script shows them. The pruning note
// ends the section either way.
std::string pictureSection(const PageContent &content) {
    std::string out =
        "<h2 id=\"picture\">Bytes by directory</h2>\n<div id=\"static-picture\">\n<p "
        "class=\"note\">Each ring is a level below the center; a piece's angle is its share "
        "of its parent's bytes. Hover a piece for its path, bytes and entries.</p>\n" +
        content.svg + "</div>\n";
    if (!content.script.empty()) out += kExplorable;
    return out + "<p class=\"note\">" + htmlEscape(content.pruning_note) + "</p>\n";
}

}  // namespace

std::string htmlReport(const std::string &title, const PageContent &content,
                       const std::vector<Table> &tables) {
    // The heading is escaped once and used both for the title element and the h1.
    const std::string heading = "Where the bytes are: " + htmlEscape(displayPath(title));
    std::string out;
    // The data and script are most of a large page: room for them at once,
    // rather than a copy of it all each time the page outgrows its room.
    out.reserve(content.svg.size() + content.data.size() + content.script.size() + (256 << 10));
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           heading + "</title>\n" + kStyle + "</head>\n<body>\n<h1>" + heading + "</h1>\n" +
           pictureSection(content);
    for (const Table &table : tables) out += htmlTable(table);
    if (!content.script.empty()) {
        // The data goes in a script element of type application/json, so the browser holds it
        // without running it, under the id scan-data.
        out += "<script type=\"application/json\" id=\"scan-data\">";
        out += content.data;
        out += "</script>\n<script>\n";
        out.append(content.script);
        out += "\n</script>\n";
    }
    return out + "</body>\n</html>\n";
}

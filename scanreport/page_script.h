// The script that makes treescan-report's page explorable: d3's modules and
// the page's own code, embedded at build time (see scanreport/page/). Empty
// when treescan-report was built without d3: the page then shows its static
// picture and tables only, as it does in a browser with script off.
#ifndef SCANREPORT_PAGE_SCRIPT_H
#define SCANREPORT_PAGE_SCRIPT_H

#include <string_view>

std::string_view pageScript();

#endif

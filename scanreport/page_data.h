// The picture's entries as data for the page's script: one JSON text, safe
// inside a <script type="application/json"> element. Names are shown as
// displayPath shows them and escaped so that no name can end the element.
#ifndef SCANREPORT_PAGE_DATA_H
#define SCANREPORT_PAGE_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "scanreport/picture_tree.h"

struct PageFacts {
    std::size_t levels = 3;              // rings or levels shown below the center
    std::vector<std::int64_t> days;      // the report's ages, ascending
    std::string reference_day;           // "YYYY-MM-DD", what the ages count from
    bool ages_exact = true;
    std::size_t kept = 0, budget = 0;    // entries the page holds, and at most
    std::uint64_t entries = 0;           // entries of the whole scan
};

// {"levels":3,"days":[...],...,"root":NODE}; a NODE is
// {"n":name,"k":"d"|"f"|"o"|"s","b":bytes,"e":entries,"h":hidden,"a":old,"m":marks,"c":[NODE...]}
// ("s": the whole scan above several roots) where "a" is bytes not modified for each age (for a file, how many ages it
// is old for) and "m" ncdu's letters.
std::string pageData(const PictureNode &root, const PageFacts &facts);

// The letters of a node's marks, as ncdu shows them.
std::string markLetters(unsigned marks);

#endif

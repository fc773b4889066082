// A sunburst of the bytes by directory (after Stasko and Zhang): the center
// is the scan, each ring a level below it, each piece a directory whose angle
// is its share of its parent's bytes. Every piece carries a title with its
// path, bytes and entries, and the pieces wide enough for a name are labelled.
#ifndef SCANREPORT_SUNBURST_SVG_H
#define SCANREPORT_SUNBURST_SVG_H

#include <string>
#include <vector>

#include "scanreport/picture_tree.h"

// total: the bytes and entries of the whole scan, for the center when the
// scan has several roots (or none).
std::string sunburstSvg(const std::vector<PictureNode> &roots, const PictureNode &total);

#endif

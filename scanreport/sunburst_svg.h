// A sunburst of the bytes by directory (after Stasko and Zhang): the center
// is the scan, each ring a level below it, each piece an entry whose angle
// is its share of its parent's bytes. Every piece carries a title with its
// path, bytes and entries, and the pieces wide enough for a name are labelled.
#ifndef SCANREPORT_SUNBURST_SVG_H
#define SCANREPORT_SUNBURST_SVG_H

#include <string>
#include <vector>

#include "scanreport/picture_tree.h"

// center: the picture's center; levels: the rings drawn around it. Pieces
// carry the classes piece and dir, file or other, and not-read and
// error-below for the marks of ncdu's '!' and '.'.
std::string sunburstSvg(const PictureNode &center, std::size_t levels);

#endif

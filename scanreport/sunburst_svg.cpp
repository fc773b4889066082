/*
 * Builds a sunburst picture as one SVG string. sunburstSvg measures how deep the tree goes, up to
 * the levels asked for, and makes a Drawing with that many rings. Drawing::children splits a
 * node's angle among its children in proportion to their bytes and calls piece for each child.
 * piece appends a sector, appends a label when the arc is long enough, and recurses into the next
 * ring. Sectors and labels collect in two separate strings, and svg() writes the center circle,
 * then all sectors, then all labels, so every label lies over every sector.
 */
#include "scanreport/sunburst_svg.h"

#include <cmath>
#include <cstdio>

#include "scanreport/text_forms.h"

namespace {

// A 720 px square with its center at 360; the rings share the 278 px between the center circle's
// radius and the outer radius.
constexpr double kSize = 720, kCenter = kSize / 2, kCenterRadius = 72, kOuterRadius = 350;
constexpr double kPi = 3.14159265358979323846;
constexpr double kThinnest = 0.004;      // radians; thinner pieces are not drawn
constexpr double kLabelLength = 56;      // pixels of arc a label needs

struct Ring {
    double inner, outer;
};

// Formats coordinates, radii and hues with two decimals, e.g. 92.666... as "92.67".
std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Angle 0 points straight up and angles grow clockwise, because SVG's y axis points down:
// point(100, 0) is "360.00,260.00" and point(100, pi/2) is "460.00,360.00".
std::string point(double radius, double angle) {
    return fixed(kCenter + radius * std::sin(angle)) + "," +
           fixed(kCenter - radius * std::cos(angle));
}

// An annular sector; each arc goes in two halves, so none needs the large-arc
// flag and a whole ring draws too.
std::string sectorPath(Ring ring, double from, double to) {
    // The outer edge is drawn clockwise (sweep 1) from `from` through the middle to `to`, then a
    // line goes in to the inner edge, which is drawn back counterclockwise (sweep 0) before the
    // path closes.
    const double middle = (from + to) / 2;
    const std::string outer = fixed(ring.outer), inner = fixed(ring.inner);
    return "M" + point(ring.outer, from) + "A" + outer + "," + outer + " 0 0 1 " +
           point(ring.outer, middle) + "A" + outer + "," + outer + " 0 0 1 " +
           point(ring.outer, to) + "L" + point(ring.inner, to) + "A" + inner + "," + inner +
           " 0 0 0 " + point(ring.inner, middle) + "A" + inner + "," + inner + " 0 0 0 " +
           point(ring.inner, from) + "Z";
}

// A piece's path as the page shows it, from its directory's.
std::string childPath(const std::string &parent, const PictureNode &node) {
    // Roots of a scan get an empty parent, so their own name is their path; a parent ending in '/'
    // gets no second slash, e.g. "/" and "usr" give "/usr".
    if (parent.empty()) return displayPath(node.name);
    return parent + (parent.back() == '/' ? "" : "/") + displayPath(node.name);
}

// A kOther piece is named by its hidden count: 1 gives "1 other entry", 1234 gives "1,234 other
// entries".
std::string nameOf(const PictureNode &node) {
    if (node.kind != PictureNode::kOther) return displayPath(node.name);
    return groupedNumber(node.hidden) + (node.hidden == 1 ? " other entry" : " other entries");
}

// Only one bound note is shown, chosen in this order: not listed whole, then left out, then an
// error below. Files omit the entries line. The whole title is escaped once, at the end, because
// it goes inside a title element.
std::string titleOf(const PictureNode &node, const std::string &path) {
    const char *bound = (node.marks & kMarkNotRead) != 0    ? " (at least: not listed whole)"
                        : (node.marks & kMarksLeftOut) != 0 ? " (at least: left out of the scan)"
                        : (node.marks & kMarkErrorBelow) != 0
                            ? " (at least: something below was not read or was left out)"
                            : "";
    std::string title = node.kind == PictureNode::kOther ? path + ": " + nameOf(node) : path;
    title += "\n" + groupedNumber(node.bytes) + " bytes (" + humanBytes(node.bytes) + ")" + bound;
    if (node.kind != PictureNode::kFile) title += "\n" + groupedNumber(node.entries) + " entries";
    return htmlEscape(title);
}

// The classes of a piece: its kind and its marks.
std::string classesOf(const PictureNode &node) {
    std::string classes = node.kind == PictureNode::kFile    ? "piece file"
                          : node.kind == PictureNode::kOther ? "piece other"
                                                             : "piece dir";
    if (node.marks & kMarkNotRead) classes += " not-read";
    if (node.marks & kMarksLeftOut) classes += " left-out";
    if (node.marks & kMarkErrorBelow) classes += " error-below";
    return classes;
}

// Accumulates the SVG for one picture. rings_ and ring_width_ are fixed at construction, and
// pieces_ and labels_ grow with each call to piece.
class Drawing {
  public:
    // sunburstSvg always passes at least 1, so the division is defined; with 3 rings each is (350
    // - 72) / 3 = 92.67 px wide.
    Drawing(std::size_t rings) : rings_(rings), ring_width_((kOuterRadius - kCenterRadius) / double(rings)) {}

    void piece(const PictureNode &node, const std::string &path, std::size_t ring, double from,
               double to, double hue) {
        // Also skips a piece whose start has passed `to`, since its width is then negative.
        if (to - from < kThinnest) return;
        const Ring radii{kCenterRadius + ring_width_ * double(ring),
                         kCenterRadius + ring_width_ * double(ring + 1)};
        // Deeper rings are darker: 72% lightness at ring 0, 63% at ring 1, 45% at ring 3. Other
        // pieces are flat grey at every depth.
        const double lightness = 72 - 9 * double(ring);
        const std::string fill = node.kind == PictureNode::kOther
                                     ? "#d4d4d4"
                                     : "hsl(" + fixed(hue) + ",60%," + fixed(lightness) + "%)";
        pieces_ += "<path class=\"" + classesOf(node) + "\" d=\"" + sectorPath(radii, from, to) +
                   "\" fill=\"" + fill + "\" data-path=\"" + htmlEscape(path) + "\"><title>" +
                   titleOf(node, path) + "</title></path>\n";
        label(node, radii, from, to);
        // Recursion stops at the last ring, so rings_ bounds the depth drawn whatever the tree
        // holds.
        if (ring + 1 < rings_) children(node, path, ring + 1, from, to, hue);
    }

    void children(const PictureNode &node, const std::string &path, std::size_t ring,
                  double from, double to, double hue) {
        // A parent of zero bytes has no share to split and would divide by zero below, so none of
        // its children are drawn.
        if (node.bytes == 0) return;
        double start = from;
        for (const PictureNode &child : node.children) {
            // Each child's angle is its share of the parent's bytes: a child of 250 of 1000 bytes
            // under a parent spanning pi gets pi/4.
            const double span = (to - from) * double(child.bytes) / double(node.bytes);
            // Only ring 0 picks a hue, from the middle of its angle; a piece from 0 to pi gets 360
            // * (pi/2) / (2 pi) = 90. Every descendant keeps its ring-0 ancestor's hue.
            const double child_hue = ring == 0 ? 360 * (start + span / 2) / (2 * kPi) : hue;
            // Other pieces keep the parent's path. min keeps each piece's end within the parent's
            // arc.
            piece(child, child.kind == PictureNode::kOther ? path : childPath(path, child), ring,
                  start, std::min(to, start + span), child_hue);
            start += span;
        }
    }

    std::string svg(const PictureNode &center, const std::string &path) const {
        return "<svg class=\"sunburst\" viewBox=\"0 0 " + fixed(kSize) + " " + fixed(kSize) +
               "\" width=\"" + fixed(kSize) + "\" height=\"" + fixed(kSize) +
               "\" role=\"img\">\n<circle class=\"" + classesOf(center) + " center\" cx=\"" +
               fixed(kCenter) + "\" cy=\"" + fixed(kCenter) + "\" r=\"" + fixed(kCenterRadius) +
               "\" fill=\"#ddd\" data-path=\"" + htmlEscape(path) + "\"><title>" +
               titleOf(center, path) + "</title></circle>\n" + centerLabel(center) + pieces_ +
               labels_ + "</svg>\n";
    }

  private:
    // Labels go into labels_, which is written after every sector.
    void label(const PictureNode &node, Ring radii, double from, double to) {
        const double middle_radius = (radii.inner + radii.outer) / 2;
        // The product is the arc length along the ring's middle. With 3 rings, ring 0's middle is
        // at 118.33 px, so a piece needs about 0.47 radians to reach 56 px.
        if ((to - from) * middle_radius < kLabelLength) return;
        const double middle = (from + to) / 2;
        // Along the radius the ring's width limits a label, across it the arc.
        const std::string text =
            fittedLabel(nameOf(node), std::min(ring_width_, (to - from) * middle_radius) - 4);
        // fittedLabel gives "" when not even one character and its ellipsis fit, and then no text
        // element is written.
        if (text.empty()) return;
        labels_ += "<text class=\"label\" x=\"" +
                   fixed(kCenter + middle_radius * std::sin(middle)) + "\" y=\"" +
                   fixed(kCenter - middle_radius * std::cos(middle)) + "\">" + htmlEscape(text) +
                   "</text>\n";
    }

    // Writes two lines at the center: the name fitted to the circle's diameter less 12 px, placed
    // 7 px above center, and the human byte count placed 9 px below.
    std::string centerLabel(const PictureNode &center) const {
        return "<text class=\"label\" x=\"" + fixed(kCenter) + "\" y=\"" + fixed(kCenter - 7) +
               "\">" + htmlEscape(fittedLabel(nameOf(center), 2 * kCenterRadius - 12)) +
               "</text>\n<text class=\"label\" x=\"" + fixed(kCenter) + "\" y=\"" +
               fixed(kCenter + 9) + "\">" + htmlEscape(humanBytes(center.bytes)) + "</text>\n";
    }

    std::size_t rings_;
    double ring_width_;
    std::string pieces_, labels_;
};

// Counts the levels of children below node, stopping at most. A leaf gives 0, and a center whose
// children have children gives 2 when most is 2 or more.
std::size_t depthOf(const PictureNode &node, std::size_t most) {
    std::size_t deepest = 0;
    if (most == 0) return 0;
    for (const PictureNode &child : node.children) {
        deepest = std::max(deepest, 1 + depthOf(child, most - 1));
    }
    return deepest;
}

}  // namespace

std::string sunburstSvg(const PictureNode &center, std::size_t levels) {
    const std::string path = displayPath(center.name);
    // A center with no children, or levels 0, still gets one ring, which keeps ring_width_ finite.
    Drawing drawing(std::max<std::size_t>(1, depthOf(center, levels)));
    // The roots' paths are their own, not below the scan's name.
    drawing.children(center, center.kind == PictureNode::kScan ? "" : path, 0, 0, 2 * kPi, 0);
    return drawing.svg(center, path);
}

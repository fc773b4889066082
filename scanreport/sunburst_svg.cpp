#include "scanreport/sunburst_svg.h"

#include <cmath>
#include <cstdio>

#include "scanreport/text_forms.h"

namespace {

constexpr double kSize = 720, kCenter = kSize / 2, kCenterRadius = 72, kOuterRadius = 350;
constexpr double kPi = 3.14159265358979323846;
constexpr double kThinnest = 0.004;      // radians; thinner pieces are not drawn
constexpr double kLabelLength = 56;      // pixels of arc a label needs
constexpr double kCharacterWidth = 6.5;  // pixels, at the labels' font size

struct Ring {
    double inner, outer;
};

std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string point(double radius, double angle) {
    return fixed(kCenter + radius * std::sin(angle)) + "," +
           fixed(kCenter - radius * std::cos(angle));
}

// An annular sector; each arc goes in two halves, so none needs the large-arc
// flag and a whole ring draws too.
std::string sectorPath(Ring ring, double from, double to) {
    const double middle = (from + to) / 2;
    const std::string outer = fixed(ring.outer), inner = fixed(ring.inner);
    return "M" + point(ring.outer, from) + "A" + outer + "," + outer + " 0 0 1 " +
           point(ring.outer, middle) + "A" + outer + "," + outer + " 0 0 1 " +
           point(ring.outer, to) + "L" + point(ring.inner, to) + "A" + inner + "," + inner +
           " 0 0 0 " + point(ring.inner, middle) + "A" + inner + "," + inner + " 0 0 0 " +
           point(ring.inner, from) + "Z";
}

std::string titleOf(const PictureNode &node) {
    const char *bound = node.incomplete ? " (at least: a listing failed)" : "";
    return htmlEscape(displayPath(node.path)) + "\n" + groupedNumber(node.bytes) + " bytes (" +
           humanBytes(node.bytes) + ")" + bound + "\n" + groupedNumber(node.entries) + " entries";
}

std::string fitted(const std::string &name, double room) {
    const auto characters = static_cast<std::size_t>(room / kCharacterWidth);
    if (name.size() <= characters) return name;
    if (characters < 4) return "";
    return name.substr(0, characters - 1) + "~";
}

class Drawing {
  public:
    Drawing(std::size_t rings) : ring_width_((kOuterRadius - kCenterRadius) / double(rings)) {}

    void piece(const PictureNode &node, std::size_t ring, double from, double to, double hue) {
        if (to - from < kThinnest) return;
        const Ring radii{kCenterRadius + ring_width_ * double(ring),
                         kCenterRadius + ring_width_ * double(ring + 1)};
        const double lightness = 72 - 9 * double(ring);
        pieces_ += "<path class=\"piece\" d=\"" + sectorPath(radii, from, to) + "\" fill=\"hsl(" +
                   fixed(hue) + ",60%," + fixed(lightness) + "%)\" data-path=\"" +
                   htmlEscape(displayPath(node.path)) + "\"><title>" + titleOf(node) +
                   "</title></path>\n";
        label(node, radii, from, to);
        children(node, ring + 1, from, to, hue);
    }

    void children(const PictureNode &node, std::size_t ring, double from, double to, double hue) {
        if (node.bytes == 0) return;
        double start = from;
        for (const PictureNode &child : node.children) {
            const double span = (to - from) * double(child.bytes) / double(node.bytes);
            const double child_hue = ring == 0 ? 360 * (start + span / 2) / (2 * kPi) : hue;
            piece(child, ring, start, std::min(to, start + span), child_hue);
            start += span;
        }
    }

    std::string svg(const PictureNode &center) const {
        return "<svg class=\"sunburst\" viewBox=\"0 0 " + fixed(kSize) + " " + fixed(kSize) +
               "\" width=\"" + fixed(kSize) + "\" height=\"" + fixed(kSize) +
               "\" role=\"img\">\n<circle class=\"piece center\" cx=\"" + fixed(kCenter) +
               "\" cy=\"" + fixed(kCenter) + "\" r=\"" + fixed(kCenterRadius) +
               "\" fill=\"#ddd\" data-path=\"" + htmlEscape(displayPath(center.path)) +
               "\"><title>" + titleOf(center) + "</title></circle>\n" + centerLabel(center) +
               pieces_ + labels_ + "</svg>\n";
    }

  private:
    void label(const PictureNode &node, Ring radii, double from, double to) {
        const double middle_radius = (radii.inner + radii.outer) / 2;
        if ((to - from) * middle_radius < kLabelLength) return;
        const double middle = (from + to) / 2;
        // Along the radius the ring's width limits a label, across it the arc.
        const std::string text =
            fitted(displayPath(node.name), std::min(ring_width_, (to - from) * middle_radius) - 4);
        if (text.empty()) return;
        labels_ += "<text class=\"label\" x=\"" +
                   fixed(kCenter + middle_radius * std::sin(middle)) + "\" y=\"" +
                   fixed(kCenter - middle_radius * std::cos(middle)) + "\">" + htmlEscape(text) +
                   "</text>\n";
    }

    std::string centerLabel(const PictureNode &center) const {
        return "<text class=\"label\" x=\"" + fixed(kCenter) + "\" y=\"" + fixed(kCenter - 7) +
               "\">" + htmlEscape(fitted(displayPath(center.name), 2 * kCenterRadius - 12)) +
               "</text>\n<text class=\"label\" x=\"" + fixed(kCenter) + "\" y=\"" +
               fixed(kCenter + 9) + "\">" + htmlEscape(humanBytes(center.bytes)) + "</text>\n";
    }

    double ring_width_;
    std::string pieces_, labels_;
};

std::size_t depthOf(const PictureNode &node) {
    std::size_t deepest = 0;
    for (const PictureNode &child : node.children) deepest = std::max(deepest, 1 + depthOf(child));
    return deepest;
}

}  // namespace

std::string sunburstSvg(const std::vector<PictureNode> &roots, const PictureNode &total) {
    PictureNode center = total;
    if (roots.size() == 1 && roots.front().bytes == total.bytes) {
        center = roots.front();
    } else {
        center.children = roots;
    }
    Drawing drawing(std::max<std::size_t>(1, depthOf(center)));
    drawing.children(center, 0, 0, 2 * kPi, 0);
    return drawing.svg(center);
}

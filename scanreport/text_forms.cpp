/*
 * Turns raw path bytes and numbers into display text for each output. displayPath escapes the
 * bytes that are invalid UTF-8, control bytes and disguising code points. fittedLabel then
 * measures that valid UTF-8 by estimated glyph widths to cut labels. htmlEscape, jsonString and
 * scriptJsonString each escape for a different target, and the last three functions format numbers
 * and times.
 */
#include "scanreport/text_forms.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at text[0], or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // Leads from 0x80 to 0xc1 stay at length 0: these are continuation bytes, plus 0xc0 and 0xc1,
    // which could only start overlong two-byte forms. Leads of 0xf5 and above also stay at 0.
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    if (lead >= 0xe0 && lead <= 0xef) length = 3;
    if (lead >= 0xf0 && lead <= 0xf4) length = 4;
    // A sequence cut off by the end of the text is invalid, so the caller escapes its bytes one at
    // a time.
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
    }
    // The second byte alone decides these limits; for instance e0 80 80 would encode U+0000 in
    // three bytes and is refused.
    const unsigned char second = byte(1);
    if (lead == 0xe0 && second < 0xa0) return 0;   // overlong
    if (lead == 0xed && second >= 0xa0) return 0;  // surrogate
    if (lead == 0xf0 && second < 0x90) return 0;   // overlong
    if (lead == 0xf4 && second >= 0x90) return 0;  // past U+10FFFF
    return length;
}

void appendHexByte(std::string &out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// The code point of a valid sequence.
char32_t decode(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (sequence.size() == 1) return byte(0);
    // The lead's payload mask shrinks with length: 0x1f for two bytes, 0x0f for three, 0x07 for
    // four. Example: c3 a9 gives (0x03 << 6) | 0x29 = 0xe9.
    char32_t point = byte(0) & (0x7fu >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i) point = (point << 6) | (byte(i) & 0x3fu);
    return point;
}

// Characters that are valid but would hide or disguise what a name is: C1
// controls, line and paragraph separators, and the marks, embeddings,
// overrides and isolates that turn text around.
bool isDisguising(char32_t point) {
    return (point >= 0x80 && point <= 0x9f) || point == 0x061c || point == 0x200e ||
           point == 0x200f || (point >= 0x2028 && point <= 0x202e) ||
           (point >= 0x2066 && point <= 0x2069);
}

// Writes exactly four hex digits, the low 16 bits; every caller in this file passes a point no
// higher than U+FFFF.
void appendCodePoint(std::string &out, char32_t point) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(point >> shift) & 15];
}

// Pixels of a code point at the labels' font size: East Asian wide forms take
// about twice a Latin letter, combining marks nothing.
double drawnWidth(char32_t point) {
    constexpr double kNarrow = 6.5, kWide = 12;
    // Combining diacritical marks add no width.
    if (point >= 0x300 && point <= 0x36f) return 0;
    const bool wide =
        (point >= 0x1100 && point <= 0x115f) || (point >= 0x2e80 && point <= 0xa4cf) ||
        (point >= 0xac00 && point <= 0xd7a3) || (point >= 0xf900 && point <= 0xfaff) ||
        (point >= 0xfe30 && point <= 0xfe4f) || (point >= 0xff00 && point <= 0xff60) ||
        (point >= 0xffe0 && point <= 0xffe6) || (point >= 0x1f300 && point <= 0x1faff) ||
        (point >= 0x20000 && point <= 0x3fffd);
    return wide ? kWide : kNarrow;
}

// The length of the character at the start of text, which is valid UTF-8.
std::size_t characterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // Relies on valid input: once the sequence is known to be well formed, the lead byte's range
    // gives its length directly.
    return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
}

}  // namespace

std::string displayPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte >= 0x80) {
            const std::size_t length = utf8SequenceLength(path.substr(i));
            // An invalid byte is escaped alone and scanning resumes at the next byte, so a valid
            // sequence right after it still shows as text.
            if (length == 0) {
                appendHexByte(out, byte);
                ++i;
                continue;
            }
            const std::string_view sequence = path.substr(i, length);
            if (isDisguising(decode(sequence))) {
                appendCodePoint(out, decode(sequence));
            } else {
                out.append(sequence);
            }
            i += length;
            continue;
        }
        // Doubling the backslash keeps a literal "\x41" in a name distinct from an escaped byte.
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            appendHexByte(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
        ++i;
    }
    return out;
}

std::string fittedLabel(std::string_view text, double room) {
    constexpr std::string_view kEllipsis = "\u2026";
    constexpr double kEllipsisWidth = 6.5;
    double width = 0;
    std::size_t fits = 0;  // bytes of the characters that fit with an ellipsis after them
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = characterLength(text.substr(i));
        width += drawnWidth(decode(text.substr(i, length)));
        // Example with room 20 and "abcd" at 6.5 px each: after "a", 6.5 plus the ellipsis fits;
        // after "b", 19.5 fits; after "c", 26 does not; "d" breaks the loop. The result is "ab"
        // and an ellipsis.
        if (width > room) break;
        i += length;
        // The whole text is returned without an ellipsis as soon as its last character fits, even
        // where an ellipsis would not also fit.
        if (i == text.size()) return std::string(text);
        if (width + kEllipsisWidth <= room) fits = i;
    }
    // Empty text also returns "" here.
    if (fits == 0) return "";
    return std::string(text.substr(0, fits)).append(kEllipsis);
}

std::string scriptJsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::string_view three = text.substr(i, 3);
        // U+2028 and U+2029 are three bytes each, so i += 2 plus the loop's step skips the whole
        // sequence. All other bytes of 0x80 and above pass unchanged.
        if (three == "\u2028" || three == "\u2029") {
            appendCodePoint(out, decode(three));
            i += 2;
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == '<' || byte == '>' || byte == '&' || byte == 0x7f) {
            appendCodePoint(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string humanBytes(std::uint64_t bytes) {
    static const char *const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at EiB, the last unit. 1234567 bytes is 1205.6 KiB, then 1.18 MiB, printed "1.2 MiB".
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string groupedNumber(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before digit i when the digits left are a multiple of three: for "1234567",
        // i = 1 leaves 6 and i = 4 leaves 3.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string utcTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64];
    // If the time cannot be broken down, or the text would not fit, "@" and the raw seconds are
    // shown instead.
    if (gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
        return "@" + std::to_string(seconds);
    }
    return text;
}

// Checks that a scan result stream is well-formed line by line, for output
// too large or too changeable to compare with the model byte for byte.
#ifndef TESTS_FILEINFO_STREAM_CHECKS_H
#define TESTS_FILEINFO_STREAM_CHECKS_H

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace stream_checks {

inline bool isNumber(std::string_view field, int base = 10) {
    if (field.empty()) return false;
    for (const char c : field) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || (base == 8 && c > '7')) return false;
    }
    return true;
}

// Splits a line (without its line feed) at most columns - 1 times.
inline std::vector<std::string_view> split(std::string_view line, std::size_t columns) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < columns) {
        const auto bar = line.find('|');
        if (bar == std::string_view::npos) break;
        fields.push_back(line.substr(0, bar));
        line.remove_prefix(bar + 1);
    }
    fields.push_back(line);
    return fields;
}

// Empty when the record or error line is well-formed, otherwise what is wrong.
inline std::string checkLine(std::string_view line, bool ids) {
    const std::size_t columns = ids ? 13 : 12;
    const auto f = split(line, columns);
    if (f.size() != columns) return "wrong column count";
    if (f.back().empty()) return "empty path";
    if (f[0] == "0") {
        for (int i = 1; i <= 8; ++i) {
            if (!f[i].empty()) return "error line with a value";
        }
        if (!isNumber(f[9]) || f[10].empty()) return "error line without errno or message";
        if (ids && !f[11].empty()) return "error line with an identifier";
        return "";
    }
    if (!isNumber(f[0]) || !isNumber(f[1], 8) || f[1].size() < 4) return "bad type or rights";
    for (int i = 2; i <= 8; ++i) {
        if (!isNumber(f[i])) return "bad number";
    }
    if (!f[9].empty() || !f[10].empty()) return "record line with an error";
    if (ids && (f[11].size() != 32 ||
                f[11].find_first_not_of("0123456789abcdef") != std::string_view::npos)) {
        return "bad identifier";
    }
    return "";
}

}  // namespace stream_checks

#endif

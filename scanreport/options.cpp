#include "scanreport/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "scanreport/report_failure.h"

const char *const kUsage =
    "usage: treescan-report [-n N] [--now TIME] [--days LIST] [--depth LEVELS]\n"
    "                       [--html FILE] [--ncdu FILE] [--text] [SCAN]\n"
    "       treescan-report --help\n";

namespace {

constexpr unsigned long long kMostLines = 100000, kMostDays = 100000, kMostLevels = 8;

enum LongOnly { kNow = 256, kDays, kDepth, kHtml, kNcdu, kText };

const struct option kLongOptions[] = {{"top", required_argument, nullptr, 'n'},
                                      {"now", required_argument, nullptr, kNow},
                                      {"days", required_argument, nullptr, kDays},
                                      {"depth", required_argument, nullptr, kDepth},
                                      {"html", required_argument, nullptr, kHtml},
                                      {"ncdu", required_argument, nullptr, kNcdu},
                                      {"text", no_argument, nullptr, kText},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};

unsigned long long parseCount(const std::string &option, const std::string &text,
                              unsigned long long lowest, unsigned long long highest) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 ||
        value < lowest || value > highest) {
        throw ReportFailure(option + ": expected a whole number from " + std::to_string(lowest) +
                            " to " + std::to_string(highest) + ", not '" + text + "'");
    }
    return value;
}

std::vector<std::int64_t> parseDays(const std::string &text) {
    std::vector<std::int64_t> days;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        days.push_back(static_cast<std::int64_t>(
            parseCount("--days", text.substr(start, comma - start), 0, kMostDays)));
        start = comma + 1;
    }
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

void applyOption(int option, const std::string &value, Options &options) {
    switch (option) {
        case 'n':
            options.tally.top = static_cast<std::size_t>(parseCount("-n", value, 1, kMostLines));
            break;
        case kNow: {
            std::int64_t seconds = 0;
            if (!parseTime(value, seconds)) {
                throw ReportFailure(
                    "--now: expected @SECONDS or YYYY-MM-DD[THH:MM[:SS]] (UTC), not '" + value +
                    "'");
            }
            options.tally.reference_time = seconds;
            break;
        }
        case kDays:
            options.tally.ages_days = parseDays(value);
            break;
        case kDepth:
            options.picture_levels =
                static_cast<std::size_t>(parseCount("--depth", value, 1, kMostLevels));
            break;
        case kHtml:
            options.html_file = value;
            break;
        case kNcdu:
            options.ncdu_file = value;
            break;
        case kText:
            options.text = true;
            break;
        case 'h':
            options.help = true;
            break;
        default:
            throw ReportFailure("unknown option");
    }
}

// The option getopt_long stopped at: a long one as written, a short one by
// its letter, which may sit inside a word of several.
std::string offendingOption(int argc, char **argv) {
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
    return std::string("-") + static_cast<char>(optopt);
}

}  // namespace

bool parseTime(const std::string &text, std::int64_t &seconds) {
    if (!text.empty() && text[0] == '@') {
        char *end = nullptr;
        errno = 0;
        const long long value = std::strtoll(text.c_str() + 1, &end, 10);
        if (text.size() == 1 || *end != '\0' || errno != 0) return false;
        seconds = value;
        return true;
    }
    std::tm parts{};
    int used = 0;
    const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &parts.tm_year, &parts.tm_mon,
                                   &parts.tm_mday, &used);
    if (fields != 3) return false;
    if (used != static_cast<int>(text.size())) {
        int rest = 0;
        if (std::sscanf(text.c_str() + used, "T%2d:%2d%n:%2d%n", &parts.tm_hour, &parts.tm_min,
                        &rest, &parts.tm_sec, &rest) < 2 ||
            used + rest != static_cast<int>(text.size())) {
            return false;
        }
    }
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
        parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60) {
        return false;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    seconds = static_cast<std::int64_t>(timegm(&parts));
    return true;
}

Options parseOptions(int argc, char **argv) {
    Options options;
    options.tally.ages_days = {30, 90, 365, 1095};
    opterr = 0;
    optind = 1;
    int option;
    while ((option = getopt_long(argc, argv, ":n:h", kLongOptions, nullptr)) != -1) {
        if (option == '?' || option == ':') {
            const std::string word = offendingOption(argc, argv);
            throw ReportFailure((option == ':' ? "missing value for " : "unknown option ") + word);
        }
        applyOption(option, optarg == nullptr ? "" : optarg, options);
    }
    if (argc - optind > 1) throw ReportFailure("only one scan can be reported on at a time");
    if (argc - optind == 1) options.input = argv[optind];
    return options;
}

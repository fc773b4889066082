/*
 * Turns the command line into Options. getopt_long walks the arguments with its messages off,
 * applyOption checks and stores each value, and at most one scan name may remain. Counts are
 * bounded by parseCount, and --now goes through parseTime, which reads @SECONDS or a UTC date with
 * every field at its exact width and range. Each problem is thrown as a ReportFailure naming the
 * option and its text.
 */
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

// Long-only options get codes from 256 up, so none can clash with a short option's character.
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
    // strtoull alone would accept leading blanks, a sign (negating with a minus) or an empty
    // string as 0. So the first character must be a digit and end must reach the end of the text;
    // errno catches values beyond unsigned long long.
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
    // The loop runs once more after the last comma, with find's npos clamped to the size. So
    // '30,90' gives two fields, while an empty text or a trailing comma gives an empty field that
    // parseCount rejects.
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
    // The failing word is argv[optind - 1]; when optind is out of range, the word is empty and the
    // short letter from optopt is used.
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    // A long option is cut at '=' so its value does not show: '--days=x' gives '--days'.
    if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
    return std::string("-") + static_cast<char>(optopt);
}

}  // namespace

namespace {

// Exactly `digits` decimal digits at text[at], as a number; false otherwise.
bool fixedDigits(const std::string &text, std::size_t at, std::size_t digits, int &value) {
    if (at + digits > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "@SECONDS": an optional minus and digits, nothing else (no blanks, no plus).
bool parseSeconds(const std::string &text, std::int64_t &seconds) {
    // A minus right after '@' moves the digits one place on. '@' or '@-' alone has no digits and
    // fails; '@-5' gives -5.
    const std::size_t first_digit = text.size() > 1 && text[1] == '-' ? 2 : 1;
    if (text.size() <= first_digit ||
        text.find_first_not_of("0123456789", first_digit) != std::string::npos) {
        return false;
    }
    errno = 0;
    const long long value = std::strtoll(text.c_str() + 1, nullptr, 10);
    if (errno != 0) return false;
    seconds = value;
    return true;
}

}  // namespace

bool parseTime(const std::string &text, std::int64_t &seconds) {
    if (!text.empty() && text[0] == '@') return parseSeconds(text, seconds);
    // YYYY-MM-DD, then THH:MM, then :SS; every field its digits exactly.
    std::tm parts{};
    // The year must be four digits and the text at least ten characters long before the
    // separators, month and day are read, so indexes 4 to 9 exist.
    const bool date = fixedDigits(text, 0, 4, parts.tm_year) && text.size() >= 10 &&
                      text[4] == '-' && fixedDigits(text, 5, 2, parts.tm_mon) &&
                      text[7] == '-' && fixedDigits(text, 8, 2, parts.tm_mday);
    if (!date) return false;
    if (text.size() > 10) {
        const bool time = text.size() >= 16 && text[10] == 'T' &&
                          fixedDigits(text, 11, 2, parts.tm_hour) && text[13] == ':' &&
                          fixedDigits(text, 14, 2, parts.tm_min);
        if (!time) return false;
        // Seconds are read only when the text is exactly nineteen characters with ':' at 16; any
        // other length after the minutes fails.
        if (text.size() > 16 &&
            (text.size() != 19 || text[16] != ':' || !fixedDigits(text, 17, 2, parts.tm_sec))) {
            return false;
        }
    }
    // The month is range-checked before daysInMonth indexes its table with it. tm_sec up to 60
    // lets a leap second through, which timegm carries into the next minute.
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 ||
        parts.tm_mday > daysInMonth(parts.tm_year, parts.tm_mon) || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 60) {
        return false;
    }
    // std::tm counts years from 1900 and months from 0: 2024-03-05 becomes tm_year 124, tm_mon 2.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    seconds = static_cast<std::int64_t>(timegm(&parts));
    return true;
}

Options parseOptions(int argc, char **argv) {
    Options options;
    options.tally.ages_days = {30, 90, 365, 1095};
    // opterr = 0 silences getopt's own messages, and optind = 1 restarts scanning so parsing can
    // run again in one process. The leading ':' in ":n:h" makes a missing value return ':' rather
    // than '?'.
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

/*
 * Strips an optional K, M or G suffix, parses the digits with from_chars and scales them by a
 * shift; memoryBudget applies this to the environment variable, or uses the default when it is
 * unset or empty.
 */
#include "scandiff/memory_budget.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "scandiff/failure.h"

std::optional<std::size_t> parseMemoryBudget(std::string_view text) {
    int shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            default:
                break;
        }
        // An unknown last character is kept, so "12X" fails below as trailing junk.
        if (shift != 0) text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Checked after stripping, so "K" alone is rejected, as is zero.
    if (text.empty() || error != std::errc() || stop != end || value == 0) return std::nullopt;
    // A quarter of the address space at most, so that sums of budgets cannot wrap.
    const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / 4;
    // Checking before the shift avoids overflow: "3M" passes as 3 against the limit shifted down
    // 20 bits, then yields 3 << 20 = 3145728 bytes.
    if (value > (limit >> shift)) return std::nullopt;
    return static_cast<std::size_t>(value << shift);
}

std::size_t memoryBudget() {
    const char *text = std::getenv(kMemoryVariable);
    if (text == nullptr || *text == '\0') return kDefaultMemoryBudget;
    const std::optional<std::size_t> budget = parseMemoryBudget(text);
    if (!budget) {
        throw Failure(std::string(kMemoryVariable) +
                      " is not a number of bytes (with K, M or G): " + text);
    }
    return *budget;
}

// How much memory treescan-diff may hold for sorting: 64 MiB, or the value of
// the environment variable TREESCAN_DIFF_MEMORY (unless empty): a number of bytes, or of
// kibibytes, mebibytes or gibibytes with the suffix K, M or G. Lower values
// make it use temporary files sooner; they exist for tests and small machines.
#ifndef SCANDIFF_MEMORY_BUDGET_H
#define SCANDIFF_MEMORY_BUDGET_H

#include <cstddef>
#include <optional>
#include <string_view>

constexpr const char *kMemoryVariable = "TREESCAN_DIFF_MEMORY";
constexpr std::size_t kDefaultMemoryBudget = std::size_t{64} << 20;

// The budget that text asks for; nothing when it is not a positive number of
// bytes with an optional suffix that fits the address space.
std::optional<std::size_t> parseMemoryBudget(std::string_view text);

// The budget for this run. Throws Failure when the variable holds anything else.
std::size_t memoryBudget();

#endif

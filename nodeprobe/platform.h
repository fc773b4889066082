// The few places where Linux and macOS differ for this library.
#ifndef NODEPROBE_PLATFORM_H
#define NODEPROBE_PLATFORM_H

#include <limits.h>
#include <stddef.h>

namespace nodeprobe {

#ifdef __APPLE__
// Fixed here rather than taken from the headers, so that path handling does
// not change with the SDK.
constexpr size_t kPathMax = 1024;
#else
constexpr size_t kPathMax = 4096;
#endif

// The kernel refuses a path of kPathMax bytes or more (its NUL included), so
// kPathMax - 1 characters is the longest path worth forming.
constexpr size_t kLongestPath = kPathMax - 1;

}  // namespace nodeprobe

#endif  // NODEPROBE_PLATFORM_H

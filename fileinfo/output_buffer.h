// Standard output through one large buffer. A failed write is fatal: the
// program reports "treescan: write error: " with the system's message and
// exits with status 1, so a full disk is never taken for success.
#ifndef FILEINFO_OUTPUT_BUFFER_H
#define FILEINFO_OUTPUT_BUFFER_H

#include <cstddef>
#include <string_view>

// Room for at least n more bytes (n at most kOutputReserveMax); write into it,
// then hand the count actually written to outCommit.
constexpr std::size_t kOutputReserveMax = 16384;
char *outReserve(std::size_t n);
void outCommit(std::size_t n);

void outWrite(std::string_view text);

// Writes out what is buffered. Called before anything goes to standard error,
// so that 2>&1 keeps the order in which things happened.
void outFlush();

// "path: message" on standard error, after flushing standard output.
void reportError(std::string_view path, int err);
void reportError(std::string_view path, std::string_view message);
// A whole line, its line feed included, on standard error after flushing
// standard output.
void reportLine(std::string_view line);
// The same without flushing: for a thread other than the one that writes
// standard output.
void reportLineUnflushed(std::string_view line);

// The name that begins the program's own messages ("treescan" unless set).
void setProgramName(const char *name);

// Flushes standard output and ends the process with the status.
[[noreturn]] void finish(int status);

#endif

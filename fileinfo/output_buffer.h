// The stream's destination, standard output or the -o file, through one
// large buffer. A failed write is fatal: the program reports
// "treescan: write error: " (with the -o file "treescan: FILE: write error: ")
// and the system's message, and ends with status 1, so a full disk is never
// taken for success.
#ifndef FILEINFO_OUTPUT_BUFFER_H
#define FILEINFO_OUTPUT_BUFFER_H

#include <cstddef>
#include <string_view>

// Room for at least n more bytes (n at most kOutputReserveMax); write into it,
// then hand the count actually written to outCommit. The longest line is the
// error line of the longest operand Linux passes to a program (131,071 bytes,
// with 4 KiB pages): it never has to be cut.
constexpr std::size_t kOutputReserveMax = 132 * 1024;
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
const char *programName();

// Opens path for writing, created with the umask's permissions or truncated,
// following a symbolic link, as the shell's '>' does, and sends the stream
// there instead of standard output. False when it cannot be opened, with
// "PROGRAM: path: message" on standard error.
bool outOpenFile(const char *path);
// Sends the stream to fd, an open file that name names in messages; its
// descriptor is closed by outClose.
void outUseFile(int fd, std::string_view name);
// Flushes the stream; when it goes to a file, also flushes the file to
// stable storage and closes it. Any failure is fatal.
void outClose();

// What ends the process after a fatal write error has been reported (by
// default _Exit): treescan-mpi ends every rank with it.
void setFatalEnd(void (*end)(int status));

// Closes the stream (outClose) and ends the process with the status.
[[noreturn]] void finish(int status);

#endif

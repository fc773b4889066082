// Every failure that ends treescan-diff with status 2 travels as a Failure to
// main, which writes "treescan-diff: " and its text on standard error. Thrown
// from deep inside, it lets destructors close descriptors and free temporary
// files on the way out.
#ifndef SCANDIFF_FAILURE_H
#define SCANDIFF_FAILURE_H

#include <stdexcept>
#include <string>

class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string &what) : std::runtime_error(what) {}
};

// "context: <the system's message for err>".
[[noreturn]] void failWithErrno(const std::string &context, int err);

#endif

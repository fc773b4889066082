// Every failure that ends treescan-report with status 2 travels as a
// ReportFailure to main, which writes "treescan-report: " and its text on
// standard error; on the way out destructors remove unfinished output files.
#ifndef SCANREPORT_REPORT_FAILURE_H
#define SCANREPORT_REPORT_FAILURE_H

#include <cstring>
#include <stdexcept>
#include <string>

class ReportFailure : public std::runtime_error {
  public:
    explicit ReportFailure(const std::string &what) : std::runtime_error(what) {}
};

// "context: <the system's message for err>".
[[noreturn]] inline void failWithErrno(const std::string &context, int err) {
    throw ReportFailure(context + ": " + std::strerror(err));
}

#endif

/*
 * Throws a Failure joining context with strerror's message for err.
 */
#include "scandiff/failure.h"

#include <cstring>

void failWithErrno(const std::string &context, int err) {
    throw Failure(context + ": " + std::strerror(err));
}

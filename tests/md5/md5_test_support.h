// Small helpers shared by the MD5 tests: an independent hex formatter and a
// check of failures. OpenSSL's MD5, the reference, is in md5_oracle.h.
#ifndef TESTS_MD5_MD5_TEST_SUPPORT_H
#define TESTS_MD5_MD5_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

using Digest = std::array<unsigned char, 16>;

// Lower-case hex of n bytes, formatted without the module under test.
inline std::string Hex(const unsigned char *bytes, size_t n) {
    std::string s;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        s += pair;
    }
    return s;
}

inline std::string Hex(const Digest &d) {
    return Hex(d.data(), d.size());
}

// Success if call() returns NULL and leaves errno at err.
template <class Call>
::testing::AssertionResult FailsWith(int err, Call call) {
    errno = 0;
    const void *got = call();
    const int e = errno;
    if (got != nullptr) return ::testing::AssertionFailure() << "returned a result";
    if (e != err)
        return ::testing::AssertionFailure() << "errno " << e << " (" << std::strerror(e) << ")";
    return ::testing::AssertionSuccess();
}

#endif  // TESTS_MD5_MD5_TEST_SUPPORT_H

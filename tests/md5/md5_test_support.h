// Small helpers shared by the MD5 tests: an independent hex formatter and
// OpenSSL's MD5 as the reference implementation.
#ifndef TESTS_MD5_MD5_TEST_SUPPORT_H
#define TESTS_MD5_MD5_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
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

// MD5 of data according to OpenSSL.
inline Digest OpenSslMd5(const void *data, size_t len) {
    Digest d{};
    unsigned int n = 0;
    if (EVP_Digest(data, len, d.data(), &n, EVP_md5(), nullptr) != 1 || n != d.size()) {
        throw std::runtime_error("EVP_Digest failed");
    }
    return d;
}

inline Digest OpenSslMd5(const std::string &s) {
    return OpenSslMd5(s.data(), s.size());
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

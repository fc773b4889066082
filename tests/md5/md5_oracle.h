// OpenSSL's MD5, the reference the module's digests are compared with. Only
// the tests that include this need OpenSSL's libcrypto, which a -m32 build may
// lack (tests/support/openssl.cmake).
#ifndef TESTS_MD5_MD5_ORACLE_H
#define TESTS_MD5_MD5_ORACLE_H

#include <openssl/evp.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "md5_test_support.h"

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

#endif  // TESTS_MD5_MD5_ORACLE_H

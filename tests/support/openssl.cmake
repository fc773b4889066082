# OpenSSL's libcrypto is the tests' independent MD5 oracle; the module never
# links it. A -m32 build needs the library of its own word size (Debian
# libssl-dev:i386), which a machine may lack while it has the x86-64 one and
# may gain later: a small program is linked at every configure to tell.
# TREESCAN_TEST_OPENSSL_MISSING is empty where OpenSSL::Crypto links, else why
# it does not, for the tests that need it to report themselves skipped.

# FindOpenSSL asks pkg-config first, which names the host's x86-64 library even
# in a -m32 build; a plain search honours CMAKE_LIBRARY_ARCHITECTURE.
find_library(OPENSSL_CRYPTO_LIBRARY NAMES crypto)
find_package(OpenSSL COMPONENTS Crypto)
unset(TREESCAN_TEST_OPENSSL_LINKS CACHE)
if(OpenSSL_FOUND)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES OpenSSL::Crypto)
  check_cxx_source_compiles([[
#include <openssl/evp.h>
int main() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return EVP_Digest("", 0, digest, &length, EVP_md5(), nullptr) != 1;
}]] TREESCAN_TEST_OPENSSL_LINKS)
  unset(CMAKE_REQUIRED_LIBRARIES)
endif()
set(TREESCAN_TEST_OPENSSL_MISSING "")
if(NOT TREESCAN_TEST_OPENSSL_LINKS)
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(TREESCAN_TEST_OPENSSL_MISSING
      "no ${bits}-bit OpenSSL libcrypto to link as the MD5 oracle (Debian libssl-dev, libssl-dev:i386 for the i386 build; tools/install-deps installs it)")
  message(STATUS "${TREESCAN_TEST_OPENSSL_MISSING}: the tests that need it will be reported skipped")
  # Whatever was found does not serve; search afresh at the next configure.
  unset(OPENSSL_CRYPTO_LIBRARY CACHE)
  unset(OPENSSL_INCLUDE_DIR CACHE)
endif()

// Drives the C translation unit: the header works from C and agrees with C++.
#include <gtest/gtest.h>

#include <cstddef>

#include "md5/md5.h"

// Defined in md5_c_api.c, compiled as C.
extern "C" char *md5_c_stream_text(const char *msg, char out[33]);
extern "C" size_t md5_c_context_size(void);

namespace {

TEST(Md5CApi, StreamingFromCGivesRfcDigest) {
    char out[33];
    ASSERT_EQ(md5_c_stream_text("message digest", out), out);
    EXPECT_STREQ(out, "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(Md5CApi, ContextLayoutAgreesWithCpp) {
    EXPECT_EQ(md5_c_context_size(), sizeof(MD5Context));
}

}  // namespace

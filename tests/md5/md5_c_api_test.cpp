// Drives the C translation unit: the header works from C and agrees with C++.
#include "md5_c_api.h"

#include <gtest/gtest.h>

#include "md5/md5.h"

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

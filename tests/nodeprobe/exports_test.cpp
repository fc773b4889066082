/*
 * Checks through Library::symbol that the listed native entry points, the exception and
 * stat2fileInfo helpers, the MD5 functions and md5_empty_digest are exported under their plain
 * names, and that neither JNI_OnLoad nor JNI_OnUnload is defined.
 */
#include <gtest/gtest.h>

#include "tests/nodeprobe/library.h"

namespace {

using nodeprobe_test::Library;

TEST(Exports, EveryEntryPointAndHelperUnderItsPlainName) {
    const Library library;
    for (const char *name : {nodeprobe_test::kChown, nodeprobe_test::kChmod, nodeprobe_test::kLs,
                             nodeprobe_test::kGetFileInfo, "exception", "stat2fileInfo"}) {
        EXPECT_NE(library.symbol(name), nullptr) << name;
    }
}

TEST(Exports, TheWholeMd5Module) {
    const Library library;
    for (const char *name :
         {"MD5Initialize", "MD5Append", "MD5Transform", "MD5Finalize", "MD5GetString",
          "MD5DigestToString", "MD5StringToDigest", "MD5FromData", "MD5DigestFromData",
          "MD5FromFile", "md5_empty_digest"}) {
        EXPECT_NE(library.symbol(name), nullptr) << name;
    }
}

TEST(Exports, NoLoadOrUnloadHook) {
    const Library library;
    EXPECT_EQ(library.symbol("JNI_OnLoad"), nullptr);
    EXPECT_EQ(library.symbol("JNI_OnUnload"), nullptr);
}

}  // namespace

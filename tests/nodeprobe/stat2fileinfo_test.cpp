/*
 * Checks the exported stat2fileInfo against a FakeJni env that records each Java call. Each test
 * loads the library afresh, builds a struct stat, calls the function, and then reads what the fake
 * recorded: the setter invocations with their values, any pending exception, the live local
 * references and the rule violations. The last test first counts the fallible calls of a clean
 * run, then makes each of them fail in turn on a fresh env.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/nodeprobe/fake_jni_env.h"
#include "tests/nodeprobe/library.h"

namespace {

using fakejni::FakeJni;
using nodeprobe_test::Library;
using nodeprobe_test::Stat2FileInfoFn;

// Every field is set beyond what a 32-bit signed int holds: uid 3000000000 and gid 4000000000
// exceed 2147483647, times lie past 2038, and the size is 5 GiB plus 3, that is 5368709123. memset
// zeroes every field left unset.
struct stat farFutureRecord() {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_mode = S_IFREG | 04751;
    st.st_uid = 3000000000u;
    st.st_gid = 4000000000u;
    st.st_nlink = 7;
    st.st_atim.tv_sec = 4102444800;
    st.st_mtim.tv_sec = 4102444801;
    st.st_mtim.tv_nsec = 999999999;
    st.st_ctim.tv_sec = 4102444802;
    st.st_size = (5LL << 30) + 3;
    return st;
}

// The expected values show the conversions: S_IFREG (0100000 octal) gives 32768, the 04000 bit of
// 04751 does not reach setRights(751), and seconds are multiplied by 1000 with tv_nsec 999999999
// dropped, so 4102444801 becomes 4102444801000.
TEST(Stat2FileInfo, EverySetterInOrderWithItsValue) {
    const Library library;
    FakeJni jni;
    const struct stat st = farFutureRecord();
    // Looked up by its plain name rather than one of the Java_ names, so it is reached directly
    // with a raw struct pointer.
    const jobject info = library.function<Stat2FileInfoFn>("stat2fileInfo")(jni.env(), &st);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(jni.invocations(), (std::vector<std::string>{
                                     "setFileType(32768)",
                                     "setRights(751)",
                                     "setOwner(3000000000)",
                                     "setGroup(4000000000)",
                                     "setLinkCount(7)",
                                     "setATime(4102444800000)",
                                     "setMTime(4102444801000)",
                                     "setCTime(4102444802000)",
                                     "setSize(5368709123)",
                                 }));
    EXPECT_FALSE(jni.exceptionPending());
    // Only the returned object is left for the caller.
    EXPECT_EQ(jni.liveLocalRefs(), 1);
    EXPECT_EQ(jni.violationText(), "");
}

// S_IFDIR (040000 octal) gives 16384 and the 01000 bit of 01777 is dropped. Negative seconds stay
// negative after scaling: -1 gives -1000 and -86400 gives -86400000. Fields left zeroed come out
// as 0.
TEST(Stat2FileInfo, DirectoryAndTimesBeforeTheEpoch) {
    const Library library;
    FakeJni jni;
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_mode = S_IFDIR | 01777;
    st.st_nlink = 2;
    st.st_atim.tv_sec = -1;
    st.st_mtim.tv_sec = -86400;
    ASSERT_NE(library.function<Stat2FileInfoFn>("stat2fileInfo")(jni.env(), &st), nullptr);
    EXPECT_EQ(jni.invocations(), (std::vector<std::string>{
                                     "setFileType(16384)",
                                     "setRights(777)",
                                     "setOwner(0)",
                                     "setGroup(0)",
                                     "setLinkCount(2)",
                                     "setATime(-1000)",
                                     "setMTime(-86400000)",
                                     "setCTime(0)",
                                     "setSize(0)",
                                 }));
}

// A null record must produce no object: the function returns null, leaves NullPointerException
// pending and creates no local reference.
TEST(Stat2FileInfo, NullRecordIsRefused) {
    const Library library;
    FakeJni jni;
    EXPECT_EQ(library.function<Stat2FileInfoFn>("stat2fileInfo")(jni.env(), nullptr), nullptr);
    EXPECT_EQ(jni.thrownClass(), "java/lang/NullPointerException");
    EXPECT_EQ(jni.liveLocalRefs(), 0);
}

TEST(Stat2FileInfo, AnyFailingCallStopsAtOnceAndLeavesNoReference) {
    const Library library;
    const auto stat2fileInfo = library.function<Stat2FileInfoFn>("stat2fileInfo");
    const struct stat st = farFutureRecord();
    // Counted on a clean run so that the loop below reaches every fallible call and none beyond
    // them.
    int calls;
    {
        FakeJni clean;
        ASSERT_NE(stat2fileInfo(clean.env(), &st), nullptr);
        calls = clean.fallibleCalls();
    }
    // The class, the constructor and nine setters are looked up, then the object is made and
    // each setter called.
    EXPECT_EQ(calls, 1 + 10 + 1 + 9);
    // Each index gets its own FakeJni so the counters start at zero. Whichever call fails, from
    // the class lookup to the last setter, the function must return null at once, keep the
    // exception pending, delete every local reference it made and make no further call, since a
    // call with an exception pending is recorded as a violation.
    for (int failing = 0; failing < calls; ++failing) {
        FakeJni jni;
        jni.failCall(failing);
        EXPECT_EQ(stat2fileInfo(jni.env(), &st), nullptr) << "call " << failing;
        EXPECT_TRUE(jni.exceptionPending()) << "call " << failing;
        EXPECT_EQ(jni.liveLocalRefs(), 0) << "call " << failing;
        EXPECT_EQ(jni.violationText(), "") << "call " << failing;
    }
}

}  // namespace

/*
 * Checks the library's exception helper through the fake JNI environment: normally it throws
 * java/io/IOException with the given text and deletes the class reference it looked up, and when
 * the class cannot be found it prints a fixed text and leaves the lookup's own error pending.
 * CapturedStdout redirects descriptor 1 to an unlinked temporary file for its lifetime and
 * restores the saved descriptor on destruction.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tests/nodeprobe/fake_jni_env.h"
#include "tests/nodeprobe/library.h"

namespace {

using fakejni::FakeJni;
using nodeprobe_test::ExceptionFn;
using nodeprobe_test::Library;

TEST(Exception, ThrowsIOExceptionWithTheMessageAndDropsTheClassReference) {
    const Library library;
    FakeJni jni;
    library.function<ExceptionFn>("exception")(jni.env(), "Error during ls: some reason");
    EXPECT_TRUE(jni.exceptionPending());
    EXPECT_EQ(jni.thrownClass(), "java/io/IOException");
    EXPECT_EQ(jni.thrownMessage(), "Error during ls: some reason");
    EXPECT_EQ(jni.liveLocalRefs(), 0);
    EXPECT_EQ(jni.violationText(), "");
}

// Reads what reached standard output's descriptor without flushing anything
// here, so only what the library flushed itself is seen.
class CapturedStdout {
  public:
    CapturedStdout() {
        // Flushing first keeps the test's own buffered output out of the capture.
        fflush(stdout);
        char name[] = "/tmp/nodeprobe-stdout-XXXXXX";
        file_ = mkstemp(name);
        unlink(name);
        saved_ = dup(STDOUT_FILENO);
        dup2(file_, STDOUT_FILENO);
    }
    ~CapturedStdout() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(file_);
    }
    std::string written() const {
        char buffer[256];
        // pread from offset 0 reads what was written regardless of the shared file position, up to
        // 256 bytes.
        const ssize_t n = pread(file_, buffer, sizeof buffer, 0);
        return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    }

  private:
    int file_;
    int saved_;
};

TEST(Exception, MissingClassGivesFixedTextOnStdoutUnterminatedAndFlushed) {
    const Library library;
    FakeJni jni;
    jni.missingClass("java/io/IOException");
    std::string written;
    {
        const CapturedStdout captured;
        library.function<ExceptionFn>("exception")(jni.env(), "anything");
        // Read inside the scope, before the destructor restores standard output and closes the
        // file.
        written = captured.written();
    }
    EXPECT_EQ(written, "Unable to find IOException class");
    // The lookup's own error is what stays pending; nothing is thrown over it.
    EXPECT_EQ(jni.thrownClass(), "java/lang/NoClassDefFoundError");
    EXPECT_EQ(jni.violationText(), "");
}

}  // namespace

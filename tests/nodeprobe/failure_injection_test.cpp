// Every JNI call of the natives that can fail is made to fail in turn: the
// native must stop at once, make no further call but clean-up, and leave no
// local reference, path text or directory stream behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/nodeprobe/fake_jni_env.h"
#include "tests/nodeprobe/library.h"

namespace {

using fakejni::FakeJni;
using nodeprobe_test::Library;

// Counts the entries of /proc/self/fd, which include . and .. and the listing's own descriptor;
// only differences are compared, so that constant cancels out.
int openDescriptors() {
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
    return count;
}

// A fresh directory under /tmp that is removed with everything in it when the object goes away.
class TempTree {
  public:
    TempTree() {
        char name[] = "/tmp/nodeprobe-native-XXXXXX";
        root_ = mkdtemp(name);
    }
    ~TempTree() { std::filesystem::remove_all(root_); }
    std::string file(const std::string &name) const {
        const std::string path = root_ + "/" + name;
        // Creates an empty file and closes it at once, so no descriptor stays open.
        close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
        return path;
    }
    std::string directory(const std::string &name) const {
        const std::string path = root_ + "/" + name;
        std::filesystem::create_directory(path);
        return path;
    }
    const std::string &root() const { return root_; }

  private:
    std::string root_;
};

// One call of a native with its Java arguments made in jni.
using NativeCall = std::function<void(FakeJni &)>;

// Runs call cleanly, then once with each fallible call failing; returns the clean run's count.
int injectEveryFailure(const NativeCall &call) {
    int calls;
    {
        // The clean run must neither throw nor leave anything held; how many fallible calls it
        // makes sets how many failure runs follow.
        FakeJni clean;
        call(clean);
        EXPECT_FALSE(clean.exceptionPending()) << clean.thrownClass() << clean.thrownMessage();
        EXPECT_EQ(clean.violationText(), "");
        EXPECT_EQ(clean.liveLocalRefs(), 0);
        EXPECT_EQ(clean.stringsHeld(), 0);
        calls = clean.fallibleCalls();
    }
    // Taken after the clean run, so each failing run must end with exactly the same number of open
    // descriptors, which catches a directory stream left open on an error path.
    const int descriptors = openDescriptors();
    for (int failing = 0; failing < calls; ++failing) {
        FakeJni jni;
        // failing counts from zero, so run 0 fails the first fallible call and the last run fails
        // the final one.
        jni.failCall(failing);
        call(jni);
        EXPECT_TRUE(jni.exceptionPending()) << "call " << failing;
        EXPECT_EQ(jni.thrownMessage(), "injected") << "call " << failing;
        EXPECT_EQ(jni.violationText(), "") << "call " << failing;
        EXPECT_EQ(jni.liveLocalRefs(), 0) << "call " << failing;
        EXPECT_EQ(jni.stringsHeld(), 0) << "call " << failing;
        EXPECT_EQ(openDescriptors(), descriptors) << "call " << failing;
    }
    return calls;
}

TEST(FailureInjection, GetFileInfoOnADirectory) {
    const Library library;
    const auto getFileInfo =
        library.function<nodeprobe_test::GetFileInfoFn>(nodeprobe_test::kGetFileInfo);
    const TempTree tree;
    tree.file("a");
    tree.file("b");
    tree.directory("c");
    // A relative link to "a" makes a fourth entry.
    symlink("a", (tree.root() + "/link").c_str());
    // The expected count below works out to 1 + 2 + 11 + 36 = 50.
    const int calls = injectEveryFailure([&](FakeJni &jni) {
        getFileInfo(jni.env(), nullptr, jni.javaString(tree.root()),
                    jni.javaObject("com/brindlemoor/common/util/fileinfo/PathToFileInfoMap"));
    });
    // Path text; map class and method; FileInfo class, constructor and setters; then per
    // reported entry the object, nine setters, the key and putWithKey.
    EXPECT_EQ(calls, 1 + 2 + 11 + 3 * (1 + 9 + 2));
}

TEST(FailureInjection, GetFileInfoOnAFile) {
    const Library library;
    const auto getFileInfo =
        library.function<nodeprobe_test::GetFileInfoFn>(nodeprobe_test::kGetFileInfo);
    const TempTree tree;
    const std::string file = tree.file("only");
    // Only the absence of leaks and stray calls is checked here, not the number of calls.
    injectEveryFailure([&](FakeJni &jni) {
        getFileInfo(jni.env(), nullptr, jni.javaString(file),
                    jni.javaObject("com/brindlemoor/common/util/fileinfo/PathToFileInfoMap"));
    });
}

TEST(FailureInjection, Ls) {
    const Library library;
    const auto ls = library.function<nodeprobe_test::LsFn>(nodeprobe_test::kLs);
    const TempTree tree;
    const std::string file = tree.file("only");
    const int calls = injectEveryFailure([&](FakeJni &jni) {
        ls(jni.env(), nullptr, jni.javaString(file),
           jni.javaObject("com/brindlemoor/common/file/NodeAttributes"));
    });
    // Nine fallible calls in the clean run, so nine failure runs.
    EXPECT_EQ(calls, 1 + 1 + 3 + 1 + 1 + 1 + 1);
}

TEST(FailureInjection, ChownAndChmod) {
    const Library library;
    const auto chown = library.function<nodeprobe_test::ChownFn>(nodeprobe_test::kChown);
    const auto chmod = library.function<nodeprobe_test::ChmodFn>(nodeprobe_test::kChmod);
    const TempTree tree;
    const std::string file = tree.file("only");
    // Each of chown and chmod makes one fallible call, so each gets a single failure run besides
    // the clean one.
    EXPECT_EQ(injectEveryFailure(
                  [&](FakeJni &jni) { chown(jni.env(), nullptr, jni.javaString(file), -1, -1); }),
              1);
    EXPECT_EQ(injectEveryFailure([&](FakeJni &jni) {
                  chmod(jni.env(), nullptr, jni.javaString(file), 0, 6, 4, 4);
              }),
              1);
}

TEST(Listing, LookupsAndLiveReferencesDoNotGrowWithTheEntries) {
    const Library library;
    const auto getFileInfo =
        library.function<nodeprobe_test::GetFileInfoFn>(nodeprobe_test::kGetFileInfo);
    const TempTree few;
    const TempTree many;
    for (int i = 0; i < 2; ++i) few.file("f" + std::to_string(i));
    for (int i = 0; i < 500; ++i) many.file("f" + std::to_string(i));
    FakeJni fewJni;
    FakeJni manyJni;
    getFileInfo(fewJni.env(), nullptr, fewJni.javaString(few.root()),
                fewJni.javaObject("com/brindlemoor/common/util/fileinfo/PathToFileInfoMap"));
    getFileInfo(manyJni.env(), nullptr, manyJni.javaString(many.root()),
                manyJni.javaObject("com/brindlemoor/common/util/fileinfo/PathToFileInfoMap"));
    // With 500 files, 5000 recorded invocations means ten per entry, while equal lookup counts and
    // equal peak live references with the two-file run show lookups are not repeated per entry and
    // each entry's references are freed before the next.
    EXPECT_EQ(manyJni.invocations().size(), 500u * 10);
    EXPECT_EQ(manyJni.lookups(), fewJni.lookups());
    EXPECT_EQ(manyJni.mostLiveLocalRefs(), fewJni.mostLiveLocalRefs());
    EXPECT_LE(manyJni.mostLiveLocalRefs(), 4);
    EXPECT_EQ(manyJni.liveLocalRefs(), 0);
}

TEST(Listing, NullMapIsRefusedBeforeThePathIsRead) {
    const Library library;
    const auto getFileInfo =
        library.function<nodeprobe_test::GetFileInfoFn>(nodeprobe_test::kGetFileInfo);
    FakeJni jni;
    getFileInfo(jni.env(), nullptr, jni.javaString("/"), nullptr);
    EXPECT_EQ(jni.thrownClass(), "java/lang/NullPointerException");
    EXPECT_EQ(jni.thrownMessage(), "No map to fill");
    // No invocation and no held string show the native stopped before reading the path.
    EXPECT_EQ(jni.invocations().size(), 0u);
    EXPECT_EQ(jni.stringsHeld(), 0);
    EXPECT_EQ(jni.fallibleCalls(), 1);  // the exception's class, nothing else
}

}  // namespace

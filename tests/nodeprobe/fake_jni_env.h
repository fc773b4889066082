// A JNIEnv without a virtual machine behind it. It records what the library
// asks of it, can make any call that may fail fail with an exception left
// pending, and notes every JNI rule the library breaks.
#ifndef TESTS_NODEPROBE_FAKE_JNI_ENV_H
#define TESTS_NODEPROBE_FAKE_JNI_ENV_H

#include <jni.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace fakejni {

class FakeJni {
  public:
    FakeJni();
    FakeJni(const FakeJni &) = delete;
    FakeJni &operator=(const FakeJni &) = delete;

    JNIEnv *env() { return &env_; }

    // Makes the call with this index among those that can fail (counted from 0) fail.
    void failCall(int index) { failAt_ = index; }
    // Makes FindClass of this class fail.
    void missingClass(const std::string &name) { missingClass_ = name; }

    // Objects the test owns, as Java would pass them in.
    jstring javaString(const std::string &modifiedUtf8);
    jobject javaObject(const std::string &className);

    // Calls that could fail, so far.
    int fallibleCalls() const { return fallibleCalls_; }
    bool exceptionPending() const { return pending_; }
    const std::string &thrownClass() const { return thrownClass_; }
    const std::string &thrownMessage() const { return thrownMessage_; }
    // Breaches of the JNI rules: a call other than clean-up with an exception
    // pending, a reference deleted twice, a string released that was not taken.
    const std::vector<std::string> &violations() const { return violations_; }
    std::string violationText() const;
    // Local references made by the library and not yet deleted, and the most at any time.
    int liveLocalRefs() const { return liveLocalRefs_; }
    int mostLiveLocalRefs() const { return mostLiveLocalRefs_; }
    int stringsHeld() const { return stringsHeld_; }
    int lookups() const { return lookups_; }
    // "method(value)" for every Java method the library called, in order.
    const std::vector<std::string> &invocations() const { return invocations_; }

    struct Object {
        std::string className;
        std::string text;
        bool local = false;
        bool deleted = false;
    };
    struct Method {
        std::string name;
        std::string signature;
    };

    // Used by the table's functions.
    static FakeJni &of(JNIEnv *env);
    bool mayCall(const char *what);
    bool failNow(const char *exceptionClass);
    jobject newLocal(const std::string &className, const std::string &text = "");
    Object *object(jobject ref);
    void deleteLocal(jobject ref);
    jmethodID method(const char *name, const char *signature);
    void throwNew(const std::string &className, const std::string &message);
    void invoked(jmethodID id, const jvalue *args);
    void violation(const std::string &what) { violations_.push_back(what); }
    const char *takeString(jstring text);
    void releaseString(const char *chars);
    void lookedUp() { ++lookups_; }
    const std::string &missingClassName() const { return missingClass_; }

  private:
    JNIEnv env_;  // first, so that the env pointer leads back here
    JNINativeInterface_ table_{};
    std::deque<Object> objects_;
    std::deque<Method> methods_;
    std::vector<std::string> violations_;
    std::vector<std::string> invocations_;
    // Stable addresses: the library holds on to the characters until it releases them.
    std::deque<std::pair<std::string, bool>> heldStrings_;
    std::string missingClass_;
    std::string thrownClass_;
    std::string thrownMessage_;
    int failAt_ = -1;
    int fallibleCalls_ = 0;
    bool pending_ = false;
    int liveLocalRefs_ = 0;
    int mostLiveLocalRefs_ = 0;
    int stringsHeld_ = 0;
    int lookups_ = 0;
};

}  // namespace fakejni

#endif  // TESTS_NODEPROBE_FAKE_JNI_ENV_H

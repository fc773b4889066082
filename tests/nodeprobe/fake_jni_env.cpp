/*
 * Provides a fake JNI environment: the constructor fills a function table whose entries cast the
 * JNIEnv back to its FakeJni and forward to it. Each guarded entry first calls mayCall, which
 * refuses and records a violation while an exception is pending; entries that can fail then call
 * failNow, which counts them and throws "injected" at the chosen index. Objects, method IDs and
 * held strings are kept by FakeJni and handed out as addresses of their records; references are
 * marked deleted rather than removed, so later use or double deletion becomes a violation.
 */
#include "tests/nodeprobe/fake_jni_env.h"

#include <stddef.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace fakejni {
namespace {

// The missing-class case throws before failNow, so it never counts as a fallible call; otherwise
// the result is a local reference whose class name is "class " plus the name.
jclass JNICALL findClass(JNIEnv *env, const char *name) {
    FakeJni &jni = FakeJni::of(env);
    if (!jni.mayCall("FindClass")) return nullptr;
    jni.lookedUp();
    if (name == jni.missingClassName()) {
        jni.throwNew("java/lang/NoClassDefFoundError", name);
        return nullptr;
    }
    if (jni.failNow("java/lang/NoClassDefFoundError")) return nullptr;
    return static_cast<jclass>(jni.newLocal(std::string("class ") + name));
}

jclass JNICALL getObjectClass(JNIEnv *env, jobject object) {
    FakeJni &jni = FakeJni::of(env);
    if (!jni.mayCall("GetObjectClass")) return nullptr;
    if (jni.failNow("java/lang/OutOfMemoryError")) return nullptr;
    // Unlike FindClass and GetMethodID, this does not count as a lookup.
    return static_cast<jclass>(jni.newLocal("class " + jni.object(object)->className));
}

jmethodID JNICALL getMethodID(JNIEnv *env, jclass, const char *name, const char *signature) {
    FakeJni &jni = FakeJni::of(env);
    if (!jni.mayCall("GetMethodID")) return nullptr;
    jni.lookedUp();
    if (jni.failNow("java/lang/NoSuchMethodError")) return nullptr;
    // Each call stores a new method record, even for a name and signature seen before.
    return jni.method(name, signature);
}

jobject JNICALL newObjectA(JNIEnv *env, jclass cls, jmethodID, const jvalue *) {
    FakeJni &jni = FakeJni::of(env);
    if (!jni.mayCall("NewObjectA")) return nullptr;
    if (jni.failNow("java/lang/OutOfMemoryError")) return nullptr;
    // substr(6) strips the "class " prefix, so "class java/lang/Object" gives an object of class
    // java/lang/Object.
    return jni.newLocal(jni.object(cls)->className.substr(6));
}

void JNICALL callVoidMethodA(JNIEnv *env, jobject object, jmethodID method, const jvalue *args) {
    FakeJni &jni = FakeJni::of(env);
    if (!jni.mayCall("CallVoidMethodA")) return;
    jni.object(object);
    // The call is recorded before failNow, so a failed setter still appears in invocations().
    jni.invoked(method, args);
    jni.failNow("java/lang/IllegalStateException");
}

jstring JNICALL newStringUTF(JNIEnv *env, const char *text) {
    FakeJni &jni = FakeJni::of(env);
    if (!jni.mayCall("NewStringUTF")) return nullptr;
    if (jni.failNow("java/lang/OutOfMemoryError")) return nullptr;
    return static_cast<jstring>(jni.newLocal("java/lang/String", text));
}

jint JNICALL throwNewFn(JNIEnv *env, jclass cls, const char *message) {
    FakeJni &jni = FakeJni::of(env);
    // ThrowNew is never made to fail; -1 comes only from calling it with an exception already
    // pending.
    if (!jni.mayCall("ThrowNew")) return -1;
    jni.throwNew(jni.object(cls)->className.substr(6), message);
    return 0;
}

// DeleteLocalRef, ExceptionCheck and ReleaseStringUTFChars skip mayCall, as JNI allows them while
// an exception is pending.
void JNICALL deleteLocalRef(JNIEnv *env, jobject ref) {
    FakeJni::of(env).deleteLocal(ref);
}

jboolean JNICALL exceptionCheck(JNIEnv *env) {
    return FakeJni::of(env).exceptionPending() ? JNI_TRUE : JNI_FALSE;
}

const char *JNICALL getStringUTFChars(JNIEnv *env, jstring text, jboolean *isCopy) {
    FakeJni &jni = FakeJni::of(env);
    if (!jni.mayCall("GetStringUTFChars")) return nullptr;
    // Passing a non-null isCopy is recorded as a violation, but the call still proceeds.
    if (isCopy != nullptr) jni.violation("GetStringUTFChars asked whether it copied");
    if (jni.failNow("java/lang/OutOfMemoryError")) return nullptr;
    return jni.takeString(text);
}

void JNICALL releaseStringUTFChars(JNIEnv *env, jstring, const char *chars) {
    FakeJni::of(env).releaseString(chars);
}

}  // namespace

FakeJni::FakeJni() {
    table_.FindClass = findClass;
    table_.GetObjectClass = getObjectClass;
    table_.GetMethodID = getMethodID;
    table_.NewObjectA = newObjectA;
    table_.CallVoidMethodA = callVoidMethodA;
    table_.NewStringUTF = newStringUTF;
    table_.ThrowNew = throwNewFn;
    table_.DeleteLocalRef = deleteLocalRef;
    table_.ExceptionCheck = exceptionCheck;
    table_.GetStringUTFChars = getStringUTFChars;
    table_.ReleaseStringUTFChars = releaseStringUTFChars;
    env_.functions = &table_;
}

std::string FakeJni::violationText() const {
    std::string all;
    // Each violation is followed by "; ", so having none gives the empty string the tests compare
    // with.
    for (const std::string &v : violations_) all += v + "; ";
    return all;
}

FakeJni &FakeJni::of(JNIEnv *env) {
    return *reinterpret_cast<FakeJni *>(env);
}

bool FakeJni::mayCall(const char *what) {
    if (!pending_) return true;
    // A pending exception blocks the call and is itself recorded as a violation.
    violation(std::string(what) + " with an exception pending");
    return false;
}

bool FakeJni::failNow(const char *exceptionClass) {
    // The counter rises on every fallible call, the failing one included; with failAt_ equal to 2,
    // the third fallible call throws "injected".
    if (fallibleCalls_++ != failAt_) return false;
    throwNew(exceptionClass, "injected");
    return true;
}

jobject FakeJni::newLocal(const std::string &className, const std::string &text) {
    objects_.push_back(Object{className, text, true, false});
    liveLocalRefs_++;
    // The peak is kept so tests can bound how many local references were live at once.
    mostLiveLocalRefs_ = std::max(mostLiveLocalRefs_, liveLocalRefs_);
    return reinterpret_cast<jobject>(&objects_.back());
}

FakeJni::Object *FakeJni::object(jobject ref) {
    auto *found = reinterpret_cast<Object *>(ref);
    if (ref == nullptr) {
        violation("null reference used");
        // A static placeholder lets callers read fields after a null reference without crashing.
        static Object none;
        return &none;
    }
    if (found->deleted) violation("deleted reference used: " + found->className);
    return found;
}

void FakeJni::deleteLocal(jobject ref) {
    if (ref == nullptr) return;
    Object *o = object(ref);
    // Objects from javaString and javaObject are not local, so deleting them, or deleting twice,
    // is a violation.
    if (!o->local || o->deleted) {
        violation("DeleteLocalRef of a reference the library does not own: " + o->className);
        return;
    }
    o->deleted = true;
    liveLocalRefs_--;
}

jmethodID FakeJni::method(const char *name, const char *signature) {
    methods_.push_back(Method{name, signature});
    return reinterpret_cast<jmethodID>(&methods_.back());
}

void FakeJni::throwNew(const std::string &className, const std::string &message) {
    pending_ = true;
    thrownClass_ = className;
    thrownMessage_ = message;
}

void FakeJni::invoked(jmethodID id, const jvalue *args) {
    const Method &m = *reinterpret_cast<Method *>(id);
    std::ostringstream call;
    call << m.name << '(';
    if (m.signature == "(I)V") {
        call << args[0].i;
    } else if (m.signature == "(S)V") {
        call << args[0].s;
    } else if (m.signature == "(J)V") {
        call << args[0].j;
    } else if (m.signature == "(Ljava/lang/String;I)V") {
        call << object(args[0].l)->text << ',' << args[1].i;
    } else {
        call << object(args[0].l)->text << ',' << object(args[1].l)->className;
    }
    call << ')';
    invocations_.push_back(call.str());
}

jstring FakeJni::javaString(const std::string &modifiedUtf8) {
    // Argument strings are created non-local, so the native deleting one counts as a violation.
    objects_.push_back(Object{"java/lang/String", modifiedUtf8, false, false});
    return reinterpret_cast<jstring>(&objects_.back());
}

jobject FakeJni::javaObject(const std::string &className) {
    objects_.push_back(Object{className, "", false, false});
    return reinterpret_cast<jobject>(&objects_.back());
}

const char *FakeJni::takeString(jstring text) {
    heldStrings_.emplace_back(object(text)->text, false);
    stringsHeld_++;
    // The native receives a pointer into a stored copy; releaseString matches on that same
    // pointer.
    return heldStrings_.back().first.c_str();
}

void FakeJni::releaseString(const char *chars) {
    for (auto &held : heldStrings_) {
        // Only the first unreleased entry with this exact address is released, so releasing twice
        // is a violation.
        if (held.first.c_str() == chars && !held.second) {
            held.second = true;
            stringsHeld_--;
            return;
        }
    }
    violation("ReleaseStringUTFChars of a string never handed out");
}

}  // namespace fakejni

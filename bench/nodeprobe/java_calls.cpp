// The Java calls a listing must make for each entry, and nothing else: no
// directory read, no status read, no digest. Timed next to getFileInfo and the
// floor, it shows how much of a listing's time those calls alone take, and so
// the least time any library that makes them can reach.
//
// Per entry, as getFileInfo: the key string, the FileInfo and its nine setters,
// putWithKey, and an exception check after each. Local references are freed a
// frame at a time, the cheapest way JNI offers, so that the figure is a lower
// bound and not a copy of one library's choices.
#include <jni.h>
#include <stdint.h>

namespace {

constexpr jint kFrameEntries = 32;

struct Setter {
    const char *name;
    const char *signature;
};

constexpr Setter kSetters[] = {
    {"setFileType", "(I)V"}, {"setRights", "(S)V"},    {"setOwner", "(J)V"},
    {"setGroup", "(J)V"},    {"setLinkCount", "(I)V"}, {"setATime", "(J)V"},
    {"setMTime", "(J)V"},    {"setCTime", "(J)V"},     {"setSize", "(J)V"},
};
constexpr int kSetterCount = sizeof kSetters / sizeof kSetters[0];

// A distinct 32-character hex key for each n, so the map grows as for a listing.
void keyFor(uint32_t n, char key[33]) {
    uint32_t x = n * 2654435761u;
    for (int i = 0; i < 32; ++i) {
        key[i] = "0123456789abcdef"[(x >> ((i % 8) * 4)) & 15];
        if (i % 8 == 7) x = x * 2246822519u + n;
    }
    key[32] = '\0';
}

bool makeEntry(JNIEnv *env, jclass fileInfo, jmethodID constructor, const jmethodID *setters,
               jobject map, jmethodID putWithKey, jint n) {
    char text[33];
    keyFor(static_cast<uint32_t>(n), text);
    const jstring key = env->NewStringUTF(text);
    if (key == nullptr || env->ExceptionCheck()) return false;
    const jobject info = env->NewObjectA(fileInfo, constructor, nullptr);
    if (info == nullptr || env->ExceptionCheck()) return false;
    for (int i = 0; i < kSetterCount; ++i) {
        jvalue value;
        value.j = n;
        if (i == 1) value.s = 644;
        if (i == 0 || i == 4) value.i = n;
        env->CallVoidMethodA(info, setters[i], &value);
        if (env->ExceptionCheck()) return false;
    }
    jvalue args[2];
    args[0].l = key;
    args[1].l = info;
    env->CallVoidMethodA(map, putWithKey, args);
    return !env->ExceptionCheck();
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_JavaCalls_run(JNIEnv *env, jclass, jobject map,
                                                     jint entries) {
    const jclass fileInfo = env->FindClass("com/brindlemoor/common/util/fileinfo/FileInfo");
    const jclass mapClass =
        env->FindClass("com/brindlemoor/common/util/fileinfo/PathToFileInfoMap");
    if (fileInfo == nullptr || mapClass == nullptr) return;
    const jmethodID putWithKey = env->GetMethodID(
        mapClass, "putWithKey", "(Ljava/lang/String;Lcom/brindlemoor/common/util/ResourceInfo;)V");
    const jmethodID constructor = env->GetMethodID(fileInfo, "<init>", "()V");
    jmethodID setters[kSetterCount];
    for (int i = 0; i < kSetterCount; ++i) {
        setters[i] = env->GetMethodID(fileInfo, kSetters[i].name, kSetters[i].signature);
        if (setters[i] == nullptr) return;
    }
    if (putWithKey == nullptr || constructor == nullptr) return;

    for (jint n = 0; n < entries;) {
        if (env->PushLocalFrame(2 * kFrameEntries) != 0) return;
        bool ok = true;
        for (jint end = n + kFrameEntries; ok && n < end && n < entries; ++n) {
            ok = makeEntry(env, fileInfo, constructor, setters, map, putWithKey, n);
        }
        env->PopLocalFrame(nullptr);
        if (!ok) return;
    }
}

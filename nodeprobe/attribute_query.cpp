// The native that hands owner, group, permission text and type of one path to a Java holder.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "com_brindlemoor_common_file_NodeProbeEx.h"
#include "nodeprobe/java_errors.h"
#include "nodeprobe/local_ref.h"
#include "nodeprobe/native_path.h"
#include "nodeprobe/nodeprobe.h"
#include "pathrules/path_rules.h"

using nodeprobe::LocalRef;

namespace {

constexpr jint kTypeDirectory = 16;
constexpr jint kTypeRegularFile = 23;
constexpr jint kTypeOther = -1;

// The mode comes from lstat, so a symbolic link is not followed and gets kTypeOther, like any type
// other than a directory or a regular file.
jint typeCode(mode_t mode) {
    if (S_ISDIR(mode)) return kTypeDirectory;
    if (S_ISREG(mode)) return kTypeRegularFile;
    return kTypeOther;
}

// The holder's setters; any of them missing leaves NoSuchMethodError pending.
struct HolderSetters {
    jmethodID setUserId = nullptr;
    jmethodID setGroupId = nullptr;
    jmethodID setPermissionsEx = nullptr;

    // The && chain stops at the first missing setter, so after a false return the remaining IDs
    // are still nullptr and must not be called.
    bool lookUp(JNIEnv *env, jclass holderClass) {
        return (setUserId = env->GetMethodID(holderClass, "setUserId", "(I)V")) != nullptr &&
               (setGroupId = env->GetMethodID(holderClass, "setGroupId", "(I)V")) != nullptr &&
               (setPermissionsEx = env->GetMethodID(holderClass, "setPermissionsEx",
                                                    "(Ljava/lang/String;I)V")) != nullptr;
    }
};

// Returns false when the Java method threw. The exception stays pending for the Java caller, and
// JNI forbids most further calls while it is pending, so each caller returns at once.
bool callVoid(JNIEnv *env, jobject target, jmethodID method, const jvalue *args) {
    env->CallVoidMethodA(target, method, args);
    return !env->ExceptionCheck();
}

}  // namespace

JNIEXPORT void JNICALL Java_com_brindlemoor_common_file_NodeProbeEx_ls(JNIEnv *env, jclass,
                                                                       jstring path,
                                                                       jobject holder) {
    if (path == nullptr) {
        exception(env, "No file to ls!");
        return;
    }
    // The holder is checked before the path is converted, so no lstat runs without somewhere to
    // put its result.
    if (holder == nullptr) {
        nodeprobe::throwNullPointer(env, "No attribute holder to fill");
        return;
    }

    struct stat st;
    int statError = 0;
    {
        const nodeprobe::NativePath file(env, path);
        if (!file.readable()) return;
        // errno is copied right after lstat because the end of this block destroys file before the
        // throw, and nothing may then change the value reported.
        if (lstat(file.c_str(), &st) == -1) statError = errno;
    }
    if (statError != 0) {
        nodeprobe::throwSystemError(env, "Error during ls: %s", statError);
        return;
    }

    const LocalRef<jclass> holderClass(env, env->GetObjectClass(holder));
    HolderSetters setters;
    if (!holderClass || !setters.lookUp(env, holderClass.get())) return;

    jvalue id[1];
    // The ids keep their 32 bits; Java reads those above 2^31 - 1 as negative.
    id[0].i = static_cast<jint>(st.st_uid);
    // The setters run in order: user, group, then permissions. A throwing setter stops the rest,
    // which can leave the holder partly filled.
    if (!callVoid(env, holder, setters.setUserId, id)) return;
    id[0].i = static_cast<jint>(st.st_gid);
    if (!callVoid(env, holder, setters.setGroupId, id)) return;

    // putRights returns the position just past its last character, which is where the terminator
    // goes. The 07777 mask passes only the permission, setuid, setgid and sticky bits, and drops
    // the type bits.
    char permissions[16];
    *pathrules::putRights(permissions, st.st_mode & 07777) = '\0';
    const LocalRef<jstring> permissionText(env, env->NewStringUTF(permissions));
    // A null string means NewStringUTF failed, and its exception is left pending.
    if (!permissionText || env->ExceptionCheck()) return;
    jvalue permissionArgs[2];
    permissionArgs[0].l = permissionText.get();
    permissionArgs[1].i = typeCode(st.st_mode);
    // Nothing follows this call, so its result is not checked; any exception it raises reaches
    // Java when the native returns.
    callVoid(env, holder, setters.setPermissionsEx, permissionArgs);
}

/*
 * Turns a stat record into a Java FileInfo object. The constructor finds the class and ten methods
 * (the no-argument constructor and nine setters) once and records in found_ whether all were
 * there. newInstance then creates an object and calls the setters in a fixed order, stopping at
 * the first that throws. stat2fileInfo is the C entry point: it builds a fresh FileInfoClass on
 * each call, so it pays every lookup each time, which a kept FileInfoClass avoids.
 */
#include "nodeprobe/file_info_class.h"

#include <stdint.h>

#include "nodeprobe/java_errors.h"
#include "nodeprobe/nodeprobe.h"
#include "pathrules/path_rules.h"

namespace nodeprobe {
namespace {

// Only whole seconds are scaled, so any sub-second part of the stat times is dropped: 90 s becomes
// 90000 ms.
jlong milliseconds(time_t seconds) {
    return static_cast<jlong>(seconds) * 1000;
}

jvalue intValue(jint i) {
    jvalue v;
    v.i = i;
    return v;
}

jvalue shortValue(jshort s) {
    jvalue v;
    v.s = s;
    return v;
}

jvalue longValue(jlong j) {
    jvalue v;
    v.j = j;
    return v;
}

}  // namespace

FileInfoClass::FileInfoClass(JNIEnv *env)
    : env_(env), class_(env, env->FindClass("com/brindlemoor/common/util/fileinfo/FileInfo")) {
    // class_ is tested first, so lookUp never runs with a null class.
    found_ = class_ && lookUp();
}

bool FileInfoClass::lookUp() {
    const jclass c = class_.get();
    // The && chain stops at the first missing method, so the later IDs stay nullptr and only the
    // first NoSuchMethodError is pending.
    return (constructor_ = env_->GetMethodID(c, "<init>", "()V")) != nullptr &&
           (setFileType_ = env_->GetMethodID(c, "setFileType", "(I)V")) != nullptr &&
           (setRights_ = env_->GetMethodID(c, "setRights", "(S)V")) != nullptr &&
           (setOwner_ = env_->GetMethodID(c, "setOwner", "(J)V")) != nullptr &&
           (setGroup_ = env_->GetMethodID(c, "setGroup", "(J)V")) != nullptr &&
           (setLinkCount_ = env_->GetMethodID(c, "setLinkCount", "(I)V")) != nullptr &&
           (setATime_ = env_->GetMethodID(c, "setATime", "(J)V")) != nullptr &&
           (setMTime_ = env_->GetMethodID(c, "setMTime", "(J)V")) != nullptr &&
           (setCTime_ = env_->GetMethodID(c, "setCTime", "(J)V")) != nullptr &&
           (setSize_ = env_->GetMethodID(c, "setSize", "(J)V")) != nullptr;
}

jobject FileInfoClass::newInstance(const struct stat &st) const {
    // A nullptr argument array is enough here because the "()V" constructor takes no arguments.
    LocalRef<jobject> info(env_, env_->NewObjectA(class_.get(), constructor_, nullptr));
    if (!info || env_->ExceptionCheck()) return nullptr;

    // Callers see the setters in this order; a throwing setter ends the construction.
    const struct {
        jmethodID setter;
        jvalue value;
    } calls[] = {
        {setFileType_, intValue(static_cast<jint>(st.st_mode & S_IFMT))},
        {setRights_, shortValue(static_cast<jshort>(pathrules::rightsDigits(st.st_mode)))},
        {setOwner_, longValue(static_cast<jlong>(static_cast<uint32_t>(st.st_uid)))},
        {setGroup_, longValue(static_cast<jlong>(static_cast<uint32_t>(st.st_gid)))},
        {setLinkCount_, intValue(static_cast<jint>(static_cast<uint32_t>(st.st_nlink)))},
        {setATime_, longValue(milliseconds(st.st_atime))},
        {setMTime_, longValue(milliseconds(st.st_mtime))},
        {setCTime_, longValue(milliseconds(st.st_ctime))},
        {setSize_, longValue(static_cast<jlong>(st.st_size))},
    };
    // The file type is the S_IFMT bits of st_mode as they stand. Owner and group pass through
    // uint32_t, so an id of 4294967294 arrives as that positive long, not as -2.
    for (const auto &call : calls) {
        // The address of each single value serves as a one-element argument array.
        env_->CallVoidMethodA(info.get(), call.setter, &call.value);
        if (env_->ExceptionCheck()) return nullptr;
    }
    // release() hands the local reference over to the caller, who then owns it.
    return info.release();
}

}  // namespace nodeprobe

// A null record throws NullPointerException instead of being dereferenced.
extern "C" NODEPROBE_EXPORT jobject stat2fileInfo(JNIEnv *env, const struct stat *st) {
    if (st == nullptr) {
        nodeprobe::throwNullPointer(env, "No stat record");
        return nullptr;
    }
    const nodeprobe::FileInfoClass fileInfo(env);
    if (!fileInfo.found()) return nullptr;
    return fileInfo.newInstance(*st);
}

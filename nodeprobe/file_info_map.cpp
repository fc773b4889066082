/*
 * Wraps the caller's map so that native code can store FileInfo objects under string keys: the
 * constructor looks up putWithKey once, and each put() then calls it.
 */
#include "nodeprobe/file_info_map.h"

#include <stdint.h>

namespace nodeprobe {

FileInfoMap::FileInfoMap(JNIEnv *env, jobject map)
    : env_(env),
      map_(map),
      class_(env, env->FindClass("com/brindlemoor/common/util/fileinfo/PathToFileInfoMap")) {
    // When the class is not found, putWithKey_ stays null so found() reports it, and GetMethodID
    // is not called while that error is pending.
    if (!class_) return;
    putWithKey_ =
        env->GetMethodID(class_.get(), "putWithKey",
                         "(Ljava/lang/String;Lcom/brindlemoor/common/util/ResourceInfo;)V");
}

bool FileInfoMap::put(const char *key, jobject info) const {
    const LocalRef<jstring> keyText(env_, env_->NewStringUTF(key));
    if (!keyText || env_->ExceptionCheck()) return false;
    jvalue args[2];
    args[0].l = keyText.get();
    args[1].l = info;
    env_->CallVoidMethodA(map_, putWithKey_, args);
    return !env_->ExceptionCheck();
}

}  // namespace nodeprobe

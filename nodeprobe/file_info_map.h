// The caller's PathToFileInfoMap, filled under the MD5 hex string of each path.
#ifndef NODEPROBE_FILE_INFO_MAP_H
#define NODEPROBE_FILE_INFO_MAP_H

#include <jni.h>
#include <stddef.h>

#include "md5/md5.h"
#include "nodeprobe/local_ref.h"

namespace nodeprobe {

class FileInfoMap {
  public:
    // Looks up putWithKey once for the whole call. found() is false when it is
    // missing; the lookup's error is then pending.
    FileInfoMap(JNIEnv *env, jobject map);

    bool found() const { return putWithKey_ != nullptr; }


    // Stores info under key. False with an exception pending when Java could
    // not take it.
    bool put(const char *key, jobject info) const;

  private:
    JNIEnv *env_;
    jobject map_;
    LocalRef<jclass> class_;
    jmethodID putWithKey_ = nullptr;
};

}  // namespace nodeprobe

#endif  // NODEPROBE_FILE_INFO_MAP_H

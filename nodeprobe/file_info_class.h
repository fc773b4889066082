// Builds FileInfo objects from stat records with the class and its methods
// looked up once, so that a listing pays for the lookups once, not per entry.
#ifndef NODEPROBE_FILE_INFO_CLASS_H
#define NODEPROBE_FILE_INFO_CLASS_H

#include <jni.h>
#include <sys/stat.h>

#include "nodeprobe/local_ref.h"

namespace nodeprobe {

class FileInfoClass {
  public:
    // Looks up the class, its constructor and its setters. found() is false
    // when any is missing; the lookup's error is then pending.
    explicit FileInfoClass(JNIEnv *env);

    bool found() const { return found_; }

    // A new local reference to a FileInfo filled from st, or nullptr with an
    // exception pending. Only to be called when found().
    jobject newInstance(const struct stat &st) const;

  private:
    bool lookUp();

    JNIEnv *env_;
    LocalRef<jclass> class_;
    bool found_ = false;
    jmethodID constructor_ = nullptr;
    jmethodID setFileType_ = nullptr;
    jmethodID setRights_ = nullptr;
    jmethodID setOwner_ = nullptr;
    jmethodID setGroup_ = nullptr;
    jmethodID setLinkCount_ = nullptr;
    jmethodID setATime_ = nullptr;
    jmethodID setMTime_ = nullptr;
    jmethodID setCTime_ = nullptr;
    jmethodID setSize_ = nullptr;
};

}  // namespace nodeprobe

#endif  // NODEPROBE_FILE_INFO_CLASS_H

// Owns one JNI local reference, so that a long native call never piles up
// references the virtual machine has to keep alive.
#ifndef NODEPROBE_LOCAL_REF_H
#define NODEPROBE_LOCAL_REF_H

#include <jni.h>

#include <utility>

namespace nodeprobe {

template <typename T>
class LocalRef {
  public:
    LocalRef(JNIEnv *env, T ref) noexcept : env_(env), ref_(ref) {}
    ~LocalRef() {
        // DeleteLocalRef is one of the calls JNI allows while an exception is pending.
        if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
    }
    LocalRef(const LocalRef &) = delete;
    LocalRef &operator=(const LocalRef &) = delete;
    LocalRef(LocalRef &&other) noexcept
        : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
    LocalRef &operator=(LocalRef &&) = delete;

    T get() const { return ref_; }
    // Hands the reference to the caller, who must delete it.
    T release() noexcept { return std::exchange(ref_, nullptr); }
    explicit operator bool() const { return ref_ != nullptr; }

  private:
    JNIEnv *env_;
    T ref_;
};

}  // namespace nodeprobe

#endif  // NODEPROBE_LOCAL_REF_H

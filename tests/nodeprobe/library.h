// The library under test, loaded as the virtual machine loads it, so that only
// what it exports can be reached.
#ifndef TESTS_NODEPROBE_LIBRARY_H
#define TESTS_NODEPROBE_LIBRARY_H

#include <dlfcn.h>
#include <jni.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace nodeprobe_test {

// Opens the file named by NODEPROBE_LIBRARY. RTLD_NOW resolves every symbol at load, so an
// unresolved one fails here, and RTLD_LOCAL keeps the library's symbols from being used to resolve
// other loads. On failure the dlerror text becomes a runtime_error.
class Library {
  public:
    Library() : handle_(dlopen(NODEPROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
    }
    ~Library() { dlclose(handle_); }
    // Copying is deleted because the destructor calls dlclose, and two copies would close one
    // handle twice.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // Returns null for a name that is not exported. function throws instead, naming the missing
    // symbol.
    void *symbol(const char *name) const { return dlsym(handle_, name); }

    template <typename F>
    F function(const char *name) const {
        void *found = symbol(name);
        if (found == nullptr) throw std::runtime_error(std::string("not exported: ") + name);
        return reinterpret_cast<F>(found);
    }

  private:
    void *handle_;
};

using ExceptionFn = void (*)(JNIEnv *, const char *);
using Stat2FileInfoFn = jobject (*)(JNIEnv *, const struct stat *);
using ChownFn = void(JNICALL *)(JNIEnv *, jclass, jstring, jint, jint);
using ChmodFn = void(JNICALL *)(JNIEnv *, jclass, jstring, jint, jint, jint, jint);
using LsFn = void(JNICALL *)(JNIEnv *, jclass, jstring, jobject);
using GetFileInfoFn = void(JNICALL *)(JNIEnv *, jclass, jstring, jobject);

// These follow the JNI mangling Java_ plus the class path with underscores plus the method name,
// which is how the virtual machine finds native methods.
constexpr const char *kChown = "Java_com_brindlemoor_common_file_NodeProbeEx_chown";
constexpr const char *kChmod = "Java_com_brindlemoor_common_file_NodeProbeEx_chmod";
constexpr const char *kLs = "Java_com_brindlemoor_common_file_NodeProbeEx_ls";
constexpr const char *kGetFileInfo = "Java_com_brindlemoor_common_file_NodeProbeEx_getFileInfo";

}  // namespace nodeprobe_test

#endif  // TESTS_NODEPROBE_LIBRARY_H

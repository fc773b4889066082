/*
 * Plain C functions that libnodeprobe exports besides its JNI entry points and
 * the MD5 module. The Linux builds use the large-file interfaces, so the stat
 * record here has the 64-bit layout (that of struct stat64) on i386 too.
 */
#ifndef NODEPROBE_NODEPROBE_H
#define NODEPROBE_NODEPROBE_H

#include <jni.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define NODEPROBE_EXPORT __attribute__((visibility("default")))
#else
#define NODEPROBE_EXPORT
#endif

/*
 * Throws java.io.IOException with message. When that class cannot be found,
 * writes "Unable to find IOException class" to standard output instead and
 * leaves the virtual machine's own error pending.
 */
NODEPROBE_EXPORT void exception(JNIEnv *env, const char *message);

/*
 * A new local reference to a FileInfo filled from st, or NULL with a Java
 * exception pending.
 */
NODEPROBE_EXPORT jobject stat2fileInfo(JNIEnv *env, const struct stat *st);

#ifdef __cplusplus
}
#endif

#endif /* NODEPROBE_NODEPROBE_H */

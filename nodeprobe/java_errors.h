// How the natives report failures to Java. Each leaves an exception pending;
// the caller returns (after clean-up) right away.
#ifndef NODEPROBE_JAVA_ERRORS_H
#define NODEPROBE_JAVA_ERRORS_H

#include <jni.h>

namespace nodeprobe {

// IOException whose message is format with %s replaced by the system's text for errorNumber.
void throwSystemError(JNIEnv *env, const char *format, int errorNumber);

// NullPointerException for an argument that Java callers must always pass.
void throwNullPointer(JNIEnv *env, const char *message);

}  // namespace nodeprobe

#endif  // NODEPROBE_JAVA_ERRORS_H

/*
 * Turns native failures into pending Java exceptions. exception() throws an IOException carrying a
 * message, throwSystemError() first puts the system's text for an error number into a format, and
 * throwNullPointer() throws a NullPointerException.
 */
#include "nodeprobe/java_errors.h"

#include <stdio.h>
#include <string.h>

#include "nodeprobe/local_ref.h"
#include "nodeprobe/nodeprobe.h"

extern "C" NODEPROBE_EXPORT void exception(JNIEnv *env, const char *message) {
    const nodeprobe::LocalRef<jclass> ioException(env, env->FindClass("java/io/IOException"));
    if (!ioException) {
        // Nothing else can carry the news; the lookup's own error stays pending for Java.
        fputs("Unable to find IOException class", stdout);
        fflush(stdout);
        return;
    }
    env->ThrowNew(ioException.get(), message);
}

namespace nodeprobe {

void throwSystemError(JNIEnv *env, const char *format, int errorNumber) {
    char message[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A message longer than 1023 bytes is cut, keeping its NUL. The format is expected to take
    // exactly one string argument, the strerror text.
    snprintf(message, sizeof message, format, strerror(errorNumber));
#pragma GCC diagnostic pop
    exception(env, message);
}

void throwNullPointer(JNIEnv *env, const char *message) {
    const LocalRef<jclass> npe(env, env->FindClass("java/lang/NullPointerException"));
    if (npe) env->ThrowNew(npe.get(), message);
}

}  // namespace nodeprobe

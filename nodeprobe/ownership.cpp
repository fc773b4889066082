// The natives that change an object's owner, group and permission bits.
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "com_brindlemoor_common_file_NodeProbeEx.h"
#include "nodeprobe/native_path.h"
#include "nodeprobe/nodeprobe.h"

using nodeprobe::NativePath;

JNIEXPORT void JNICALL Java_com_brindlemoor_common_file_NodeProbeEx_chown(JNIEnv *env, jclass,
                                                                          jstring path, jint group,
                                                                          jint owner) {
    if (path == nullptr) {
        exception(env, "No file to chown");
        return;
    }
    const NativePath file(env, path);
    if (!file.readable()) return;
    // Ids pass bit for bit, so -1 keeps an id and ids above 2^31 arrive negative from Java.
    if (chown(file.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) == -1) {
        exception(env, strerror(errno));
    }
}

JNIEXPORT void JNICALL Java_com_brindlemoor_common_file_NodeProbeEx_chmod(
    JNIEnv *env, jclass, jstring path, jint /*special*/, jint owner, jint group, jint other) {
    if (path == nullptr) {
        exception(env, "No file to chmod");
        return;
    }
    const NativePath file(env, path);
    if (!file.readable()) return;
    // Unsigned, so that out-of-range digits wrap as 32-bit arithmetic does instead of
    // overflowing: callers rely on a digit of 8 carrying into the next bits.
    const uint32_t mode = static_cast<uint32_t>(owner) * 64u + static_cast<uint32_t>(group) * 8u +
                          static_cast<uint32_t>(other);
    if (chmod(file.c_str(), static_cast<mode_t>(mode)) == -1) exception(env, strerror(errno));
}

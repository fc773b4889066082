// The native that describes a path, or each regular file and subdirectory of a
// directory, as FileInfo objects in the caller's map.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "com_brindlemoor_common_file_NodeProbeEx.h"
#include "nodeprobe/child_path.h"
#include "nodeprobe/dir_stream.h"
#include "nodeprobe/entry_batch.h"
#include "nodeprobe/file_info_class.h"
#include "nodeprobe/file_info_map.h"
#include "nodeprobe/java_errors.h"
#include "nodeprobe/local_ref.h"
#include "nodeprobe/native_path.h"
#include "nodeprobe/nodeprobe.h"
#include "pathrules/path_identifier.h"
#include "pathrules/path_rules.h"

namespace nodeprobe {
namespace {

// Reads an entry without following it. Linux resolves the name against the open
// directory, which spares walking the whole path again for every entry.
int statEntry(DIR *dir, const char *name, const ChildPath &child, struct stat *st) {
#ifdef __APPLE__
    static_cast<void>(dir);
    static_cast<void>(name);
    return lstat(child.c_str(), st);
#else
    static_cast<void>(child);
    return fstatat(dirfd(dir), name, st, AT_SYMLINK_NOFOLLOW);
#endif
}

bool putFileInfo(JNIEnv *env, const FileInfoClass &fileInfo, const FileInfoMap &map,
                 const char *key, const struct stat &st) {
    const LocalRef<jobject> info(env, fileInfo.newInstance(st));
    return info && map.put(key, info.get());
}

// Why gathering a batch stopped: room for no more, the end of the directory,
// or an entry that could not be read (its error number comes with it).
struct BatchEnd {
    enum Kind { kFull, kLastEntry, kFailed } kind;
    int error;
};

// Reads entries, with their status and key, until the batch is full or the
// directory ends or fails. A failing entry ends the batch without being added:
// its stat record would describe nothing.
BatchEnd gatherBatch(DIR *dir, ChildPath &child, pathrules::PathIdentifier &ids,
                     EntryBatch &batch) {
    batch.clear();
    while (!batch.full()) {
        errno = 0;
        const struct dirent *entry = readdir(dir);
        if (entry == nullptr) {
            // A failed read would otherwise pass for the end of a complete listing.
            if (errno != 0) return {BatchEnd::kFailed, errno};
            return {BatchEnd::kLastEntry, 0};
        }
        if (pathrules::isDotOrDotDot(entry->d_name)) continue;
        if (!child.setName(entry->d_name)) return {BatchEnd::kFailed, ENAMETOOLONG};
        struct stat &st = batch.nextStatus();
        if (statEntry(dir, entry->d_name, child, &st) == -1) return {BatchEnd::kFailed, errno};
        if (!pathrules::isFileOrDirectory(st.st_mode)) continue;
        ids.identify(child.c_str(), child.length(), batch.nextKey());
        batch.append();
    }
    return {BatchEnd::kFull, 0};
}

// Stops at the first entry that cannot be read, once every entry before it is
// in the map; with the exception pending JNI allows nothing but clean-up.
void listDirectory(JNIEnv *env, const NativePath &directory, const FileInfoClass &fileInfo,
                   const FileInfoMap &map) {
    const DirStream dir(directory.c_str());
    if (!dir) {
        throwSystemError(env, "Error during opendir: %s", errno);
        return;
    }
    ChildPath child(directory.c_str(), directory.length());
    pathrules::PathIdentifier ids;
    EntryBatch batch;
    for (;;) {
        const BatchEnd end = gatherBatch(dir.get(), child, ids, batch);
        for (size_t i = 0; i < batch.size(); ++i) {
            if (!putFileInfo(env, fileInfo, map, batch.key(i), batch.status(i))) return;
        }
        if (end.kind == BatchEnd::kFailed) {
            throwSystemError(env, "Error during opendir: %s", end.error);
            return;
        }
        if (end.kind == BatchEnd::kLastEntry) return;
    }
}

}  // namespace
}  // namespace nodeprobe

JNIEXPORT void JNICALL Java_com_brindlemoor_common_file_NodeProbeEx_getFileInfo(JNIEnv *env, jclass,
                                                                                jstring path,
                                                                                jobject map) {
    using namespace nodeprobe;
    if (path == nullptr) {
        exception(env, "No file to ls!");
        return;
    }
    if (map == nullptr) {
        throwNullPointer(env, "No map to fill");
        return;
    }
    const NativePath top(env, path);
    if (!top.readable()) return;

    struct stat st;
    if (lstat(top.c_str(), &st) == -1) {
        throwSystemError(env, "Error during ls: %s", errno);
        return;
    }
    const FileInfoMap fileInfoMap(env, map);
    if (!fileInfoMap.found()) return;
    const FileInfoClass fileInfo(env);
    if (!fileInfo.found()) return;

    if (S_ISDIR(st.st_mode)) {
        listDirectory(env, top, fileInfo, fileInfoMap);
    } else {
        char key[MD5_HEX_LENGTH + 1];
        pathrules::identifyPath(top.c_str(), top.length(), key);
        putFileInfo(env, fileInfo, fileInfoMap, key, st);
    }
}

package com.brindlemoor.common.file;

import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import java.io.IOException;
import java.nio.file.Paths;

/**
 * File ownership, permissions and status through the native library {@code nodeprobe}.
 *
 * <p>The library is loaded from the file named by the system property {@value #LIBRARY_PROPERTY}
 * when it is set, otherwise by name from {@code java.library.path}. Every method may be called
 * from any number of threads at once. Failures of the file system arrive as {@link IOException}
 * whose message is the system's own text, possibly after a fixed prefix.
 */
public final class NodeProbeEx {
    /** System property naming the library file to load instead of searching for it. */
    public static final String LIBRARY_PROPERTY = "nodeprobe.library";

    static {
        String explicitPath = System.getProperty(LIBRARY_PROPERTY);
        if (explicitPath != null && !explicitPath.isEmpty()) {
            System.load(Paths.get(explicitPath).toAbsolutePath().toString());
        } else {
            System.loadLibrary("nodeprobe");
        }
    }

    private NodeProbeEx() {}

    /**
     * Changes owner and group of path, following symbolic links. An id of -1 leaves that id as it
     * is. Note the order: group before owner.
     */
    public static native void chown(String path, int group, int owner) throws IOException;

    /**
     * Sets the permission bits of path to owner * 64 + group * 8 + other, following symbolic
     * links. The special digit is accepted and ignored; digits above 7 carry into the next bits.
     */
    public static native void chmod(String path, int special, int owner, int group, int other)
            throws IOException;

    /**
     * Reads owner, group, permissions and type of path itself, never following a link.
     *
     * @throws NullPointerException when holder is null; nothing is read then
     */
    public static native void ls(String path, NodeAttributes holder) throws IOException;

    /**
     * Describes path, or when it is a directory each regular file and subdirectory directly in it,
     * storing each description in map under the MD5 hex string of its full path. Symbolic links
     * are never followed.
     *
     * @throws NullPointerException when map is null; nothing is read then
     */
    public static native void getFileInfo(String path, PathToFileInfoMap map) throws IOException;
}

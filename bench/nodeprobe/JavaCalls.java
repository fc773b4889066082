import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;

/** Declares the native that makes only a listing's Java calls; see java_calls.cpp. */
final class JavaCalls {
    private JavaCalls() {}

    static native void run(PathToFileInfoMap map, int entries);
}

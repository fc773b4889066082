package com.brindlemoor.common.util.fileinfo;

/** The fields of one record or error line as {@link LineSyntax} found them; reused line to line. */
final class ParsedLine {
    int filetype;
    int rights;
    /** owner, group, linkcount, atime, mtime, ctime and size at their column indexes, 2 to 8. */
    final long[] numbers = new long[9];
    int errorNumber;
    /** Offsets from the line's start. */
    int errorStart;
    int errorEnd;
    int pathIdStart;
    int pathStart;
    /** Why the line is none of the known kinds: "bad rights", "too few columns". */
    String failure;
}

package com.brindlemoor.common.util.fileinfo;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteOrder;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * One record line or error line of a scan result stream, its columns typed. Immutable.
 *
 * <p>An error line is of one of two kinds. Most say that the status of their path could not be
 * read. A listing failure, which treescan -e writes, says that a directory could not be listed
 * whole: its line's path is the directory's path joined with "." (d/sub/., /. for the root),
 * written where the directory's contents end, and {@link #path()} here is the directory's own
 * (d/sub, /). Any other error line whose path ends in "/." is of the first kind. The same line
 * with error number 0 is no failure: the scan left the directory out on purpose (treescan -x, -E,
 * -X: another file system, or a pattern naming it) and did not enter it; its kind is
 * {@link Kind#LEFT_OUT} and {@link #errorText()} says why ("excluded: other file system",
 * "excluded: pattern P").
 *
 * <p>Owner, group and link count are unsigned 32-bit values in a long. Times are seconds since
 * the epoch, signed: the stream writes a time before 1970 as its 64-bit two's complement, which
 * reads back negative here. The size is an unsigned 64-bit value in a long: show it with
 * {@link Long#toUnsignedString(long)}. An error line has only its error number, error text and
 * path; its other columns read 0.
 */
public final class ScanRecord {
    /** What a line says. */
    public enum Kind {
        /** A record line: the status of the object. */
        OBJECT,
        /** An error line: the status of the path could not be read. */
        ERROR,
        /** An error line of treescan -e: the directory could not be listed whole. */
        LISTING_FAILURE,
        /** An error line of treescan -e with error number 0: the directory was left out on purpose. */
        LEFT_OUT
    }

    private final long line;
    private final Kind kind;
    private final int filetype;
    private final int rights;
    // Unsigned 32-bit values, kept in ints: records are made by the million.
    private final int owner;
    private final int group;
    private final int linkcount;
    private final long atime;
    private final long mtime;
    private final long ctime;
    private final long size;
    private final int errorNumber;
    private final byte[] errorText;
    /** The path's bytes, or null when they are ASCII and pathText holds them. */
    private final byte[] path;
    private String pathId;
    private String pathText;

    /** A record whose path is b[pathStart, pathEnd). */
    ScanRecord(long line, ParsedLine fields, byte[] errorText, String pathId, byte[] b,
            int pathStart, int pathEnd, Kind kind) {
        this.line = line;
        this.kind = kind;
        this.filetype = fields.filetype;
        this.errorNumber = fields.errorNumber;
        this.errorText = errorText;
        this.pathId = pathId;
        // An ASCII path decodes to the same characters in any charset file names use, and a
        // Latin-1 string keeps its bytes: one copy serves as both.
        if (FileNames.ASCII_COMPATIBLE && isAscii(b, pathStart, pathEnd)) {
            this.path = null;
            this.pathText = new String(b, pathStart, pathEnd - pathStart, StandardCharsets.ISO_8859_1);
        } else {
            this.path = Arrays.copyOfRange(b, pathStart, pathEnd);
        }
        if (filetype == 0) {
            rights = 0;
            owner = group = linkcount = 0;
            atime = mtime = ctime = size = 0;
        } else {
            long[] numbers = fields.numbers;
            rights = fields.rights;
            owner = (int) numbers[2];
            group = (int) numbers[3];
            linkcount = (int) numbers[4];
            atime = numbers[5];
            mtime = numbers[6];
            ctime = numbers[7];
            size = numbers[8];
        }
    }

    /** Line of the stream where the record starts; line 1 is "@BaScanResult". */
    public long line() {
        return line;
    }

    public Kind kind() {
        return kind;
    }

    /**
     * Whether this is an error line: the path's status could not be read, or (a listing failure)
     * the directory could not be listed whole, or it was left out on purpose.
     */
    public boolean isError() {
        return filetype == 0;
    }

    /** Whether this says that the directory {@link #path()} could not be listed whole. */
    public boolean isListingFailure() {
        return kind == Kind.LISTING_FAILURE;
    }

    /**
     * Whether this says that the scan left the directory {@link #path()} out on purpose and did
     * not enter it; {@link #errorText()} says why.
     */
    public boolean isLeftOut() {
        return kind == Kind.LEFT_OUT;
    }

    /** The type bits of the mode, as {@code st_mode & 0xF000}; 0 for an error line. */
    public int filetype() {
        return filetype;
    }

    /** Permission, set-id and sticky bits: the column 0755 gives 493. */
    public int rights() {
        return rights;
    }

    public long owner() {
        return Integer.toUnsignedLong(owner);
    }

    public long group() {
        return Integer.toUnsignedLong(group);
    }

    public long linkcount() {
        return Integer.toUnsignedLong(linkcount);
    }

    /** Last access, seconds since the epoch. */
    public long atime() {
        return atime;
    }

    /** Last modification, seconds since the epoch. */
    public long mtime() {
        return mtime;
    }

    /** Last status change, seconds since the epoch. */
    public long ctime() {
        return ctime;
    }

    /** Size in bytes, unsigned. */
    public long size() {
        return size;
    }

    /** The system's error number of an error line; 0 for a record line. */
    public int errorNumber() {
        return errorNumber;
    }

    /** The system's message of an error line, decoded as file names are; "" for a record line. */
    public String errorText() {
        return new String(errorText, FileNames.CHARSET);
    }

    /** The error text's bytes as the stream holds them; a copy. */
    public byte[] errorTextBytes() {
        return errorText.clone();
    }

    /** The path's bytes as the stream holds them; a copy. */
    public byte[] pathBytes() {
        return path != null ? path.clone() : pathText.getBytes(StandardCharsets.ISO_8859_1);
    }

    /**
     * The path decoded as the virtual machine decodes file names (the charset that the system
     * property sun.jnu.encoding names), malformed bytes replaced, so that it equals what
     * java.io.File reports for the same name.
     */
    public String path() {
        String text = pathText;
        if (text == null) {
            text = new String(path, FileNames.CHARSET);
            pathText = text;
        }
        return text;
    }

    /**
     * The stream's pathid, or when the stream has none, the MD5 hex string of the path's bytes:
     * the key under which the native getFileInfo stores the same object.
     */
    public String pathId() {
        String id = pathId;
        if (id == null) {
            byte[] bytes = path != null ? path : pathBytes();
            id = PathDigest.forThisThread().hex(bytes, 0, bytes.length);
            pathId = id;
        }
        return id;
    }

    /**
     * The FileInfo that the native getFileInfo makes of the same object: rights as the three
     * permission digits read as a decimal number (0755 gives 755, the special digit dropped),
     * the link count cut to 32 bits, times in milliseconds.
     */
    public FileInfo toFileInfo() {
        FileInfo info = new FileInfo();
        info.setFileType(filetype);
        int digits = ((rights >> 6) & 7) * 100 + ((rights >> 3) & 7) * 10 + (rights & 7);
        info.setRights((short) digits);
        info.setOwner(owner());
        info.setGroup(group());
        info.setLinkCount(linkcount);
        info.setATime(atime * 1000);
        info.setMTime(mtime * 1000);
        info.setCTime(ctime * 1000);
        info.setSize(size);
        return info;
    }

    @Override
    public String toString() {
        if (isError()) {
            String what = isListingFailure() ? "listing failure " : isLeftOut() ? "left out " : "error ";
            return "ScanRecord[line " + line + ": " + what + errorNumber + " " + errorText() + " "
                    + path() + "]";
        }
        return String.format("ScanRecord[line %d: %d %04o %d %d %d %d %d %d %s %s]", line,
                filetype, rights, owner(), group(), linkcount(), atime, mtime, ctime,
                Long.toUnsignedString(size), path());
    }

    /**
     * When the error line whose path is b[start, end) is a listing failure, the length of the
     * directory's path it names, else 0. The path ends in "/.", and previous, the record before
     * it, is the directory's own record or lies below it: the failure is written where the
     * directory's contents end.
     */
    static int listedDirectoryLength(byte[] b, int start, int end, ScanRecord previous) {
        int size = end - start;
        if (size < 2 || b[end - 2] != '/' || b[end - 1] != '.' || previous == null) return 0;
        // "/." names the root; "d//." the operand d//, whose directory path is "d/".
        int length = size == 2 ? 1 : size - 2;
        byte[] before = previous.pathBytesView();
        int common = Arrays.mismatch(before, 0, Math.min(before.length, length), b, start,
                start + Math.min(before.length, length));
        if (common < 0) common = Math.min(before.length, length);
        if (common == length) {
            boolean below = before.length == length || b[start + length - 1] == '/'
                    || before[length] == '/';
            return below ? length : 0;
        }
        // The record of a directory right below the operand d// is d//x, while the directory's
        // path is d/x: one slash more, after a slash.
        boolean doubled = before.length == length + 1 && common > 0
                && b[start + common - 1] == '/' && before[common] == '/'
                && Arrays.equals(before, common + 1, before.length, b, start + common,
                        start + length);
        return doubled ? length : 0;
    }

    /** The path's bytes, not to be changed: a copy only when they are held as text. */
    private byte[] pathBytesView() {
        return path != null ? path : pathText.getBytes(StandardCharsets.ISO_8859_1);
    }

    private static final VarHandle LONGS =
            MethodHandles.byteArrayViewVarHandle(long[].class, ByteOrder.LITTLE_ENDIAN);

    /** Whether b[start, end) holds only ASCII bytes. */
    private static boolean isAscii(byte[] b, int start, int end) {
        long high = 0;
        int i = start;
        for (; i + Long.BYTES <= end; i += Long.BYTES) {
            high |= (long) LONGS.get(b, i);
        }
        for (; i < end; i++) {
            high |= b[i];
        }
        return (high & 0x8080_8080_8080_8080L) == 0;
    }

    /** How the virtual machine decodes file names. */
    private static final class FileNames {
        static final Charset CHARSET = fileNameCharset();
        /** Whether the charset reads the 128 ASCII bytes as the 128 ASCII characters. */
        static final boolean ASCII_COMPATIBLE = asciiCompatible();

        private static boolean asciiCompatible() {
            byte[] ascii = new byte[128];
            for (int i = 0; i < ascii.length; i++) {
                ascii[i] = (byte) i;
            }
            return new String(ascii, CHARSET).equals(new String(ascii, StandardCharsets.US_ASCII));
        }

        private static Charset fileNameCharset() {
            String name = System.getProperty("sun.jnu.encoding");
            try {
                if (name != null) return Charset.forName(name);
            } catch (IllegalArgumentException e) {
                // Not a charset this runtime knows: the default is the best guess left.
            }
            return Charset.defaultCharset();
        }
    }
}

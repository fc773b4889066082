package com.brindlemoor.common.util.fileinfo;

import java.nio.charset.Charset;

/**
 * One record line or error line of a scan result stream, its columns typed. Immutable.
 *
 * <p>Owner, group and link count are unsigned 32-bit values in a long. Times are seconds since
 * the epoch, signed: the stream writes a time before 1970 as its 64-bit two's complement, which
 * reads back negative here. The size is an unsigned 64-bit value in a long: show it with
 * {@link Long#toUnsignedString(long)}. An error line has only its error number, error text and
 * path; its other columns read 0.
 */
public final class ScanRecord {
    private final long line;
    private final int filetype;
    private final int rights;
    private final long owner;
    private final long group;
    private final long linkcount;
    private final long atime;
    private final long mtime;
    private final long ctime;
    private final long size;
    private final int errorNumber;
    private final byte[] errorText;
    private final byte[] path;
    private String pathId;
    private String pathText;

    ScanRecord(long line, ParsedLine fields, byte[] errorText, String pathId, byte[] path) {
        this.line = line;
        this.filetype = fields.filetype;
        this.errorNumber = fields.errorNumber;
        this.errorText = errorText;
        this.pathId = pathId;
        this.path = path;
        if (filetype == 0) {
            rights = 0;
            owner = group = linkcount = atime = mtime = ctime = size = 0;
        } else {
            long[] numbers = fields.numbers;
            rights = fields.rights;
            owner = numbers[2];
            group = numbers[3];
            linkcount = numbers[4];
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

    /** Whether this is an error line: the path's status could not be read. */
    public boolean isError() {
        return filetype == 0;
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
        return owner;
    }

    public long group() {
        return group;
    }

    public long linkcount() {
        return linkcount;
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
        return path.clone();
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
            id = PathDigest.forThisThread().hex(path, 0, path.length);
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
        info.setOwner(owner);
        info.setGroup(group);
        info.setLinkCount((int) linkcount);
        info.setATime(atime * 1000);
        info.setMTime(mtime * 1000);
        info.setCTime(ctime * 1000);
        info.setSize(size);
        return info;
    }

    @Override
    public String toString() {
        if (isError()) {
            return "ScanRecord[line " + line + ": error " + errorNumber + " " + errorText()
                    + " " + path() + "]";
        }
        return String.format("ScanRecord[line %d: %d %04o %d %d %d %d %d %d %s %s]", line,
                filetype, rights, owner, group, linkcount, atime, mtime, ctime,
                Long.toUnsignedString(size), path());
    }

    /** How the virtual machine decodes file names. */
    private static final class FileNames {
        static final Charset CHARSET = fileNameCharset();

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

package com.brindlemoor.common.util.fileinfo;

/**
 * The four totals that end a scan result stream. Each is an unsigned 64-bit count held in a
 * long: show it with {@link Long#toUnsignedString(long)}.
 */
public final class ScanTotals {
    private final long files;
    private final long dirs;
    private final long other;
    private final long bytes;

    public ScanTotals(long files, long dirs, long other, long bytes) {
        this.files = files;
        this.dirs = dirs;
        this.other = other;
        this.bytes = bytes;
    }

    /** Regular files. */
    public long files() {
        return files;
    }

    /** Directories. */
    public long dirs() {
        return dirs;
    }

    /** Objects of any other type (the scanner counts them only when it lists every type). */
    public long other() {
        return other;
    }

    /** Bytes of the regular files, modulo 2^64. */
    public long bytes() {
        return bytes;
    }

    @Override
    public boolean equals(Object o) {
        return o instanceof ScanTotals
                && files == ((ScanTotals) o).files
                && dirs == ((ScanTotals) o).dirs
                && other == ((ScanTotals) o).other
                && bytes == ((ScanTotals) o).bytes;
    }

    @Override
    public int hashCode() {
        return Long.hashCode(files) * 31 * 31 * 31 + Long.hashCode(dirs) * 31 * 31
                + Long.hashCode(other) * 31 + Long.hashCode(bytes);
    }

    /** As the trailer writes them: "F|D|O|B". */
    @Override
    public String toString() {
        return Long.toUnsignedString(files) + "|" + Long.toUnsignedString(dirs) + "|"
                + Long.toUnsignedString(other) + "|" + Long.toUnsignedString(bytes);
    }
}

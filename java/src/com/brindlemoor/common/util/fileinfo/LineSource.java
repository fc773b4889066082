package com.brindlemoor.common.util.fileinfo;

import java.io.IOException;
import java.io.InputStream;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteOrder;

/**
 * Physical lines of a stream, read into one fixed buffer. The bytes from the mark on stay in the
 * buffer, contiguous, until the mark moves: a record that spans several lines is read in place.
 * The buffer holds a record and the line after it at the largest length a line may have (an
 * error line's), so its size never depends on the stream.
 */
final class LineSource {
    /** What {@link #next} found. */
    static final int LINE = 0;
    static final int END = 1;
    static final int PARTIAL = 2;
    static final int TOO_LONG = 3;

    /** The largest line length a stream may declare. */
    static final int LONGEST_DECLARED = 65536;

    /**
     * The longest an error line may be, with the lines that continue its path, whatever the
     * stream declares. treescan never cuts a path: an operand longer than the system's path limit
     * gets its error line with the whole operand, and Linux passes no argument longer than
     * 131,071 bytes (32 pages of 4 KiB, with its NUL); this leaves room for the columns.
     */
    static final int LONGEST_ERROR_LINE = 128 * 1024 + 256;

    private static final int READ_ROOM = 64 * 1024;
    private static final VarHandle LONGS =
            MethodHandles.byteArrayViewVarHandle(long[].class, ByteOrder.LITTLE_ENDIAN);

    private final InputStream in;
    private final byte[] buffer = new byte[2 * (LONGEST_ERROR_LINE + 1) + READ_ROOM];
    private int mark;
    private int next;
    private int limit;
    private boolean eof;
    private int lineStart;
    private int lineEnd;
    private long linesRead;
    private int maxLength = LONGEST_DECLARED;

    LineSource(InputStream in) {
        this.in = in;
    }

    /** The longest a line may be from now on, without its line feed. */
    void setMaxLength(int maxLength) {
        this.maxLength = maxLength;
    }

    byte[] buffer() {
        return buffer;
    }

    /** Where the bytes kept in the buffer start. */
    int mark() {
        return mark;
    }

    /** Keeps the bytes from the start of the line that {@link #next} will read. */
    void markNextLine() {
        mark = next;
    }

    /** Keeps the bytes from the start of the line that {@link #next} last found. */
    void markLastLine() {
        mark = lineStart;
    }

    /**
     * Where the line that {@link #next} last found starts, until the next call; after PARTIAL
     * and TOO_LONG, where the bytes read of the line start.
     */
    int lineStart() {
        return lineStart;
    }

    /** Index of that line's line feed; after PARTIAL and TOO_LONG, the end of its bytes read. */
    int lineEnd() {
        return lineEnd;
    }

    /** Whole lines read so far; the last line read has this number. */
    long linesRead() {
        return linesRead;
    }

    /**
     * Reads the next line: LINE, its bounds in {@link #lineStart} and {@link #lineEnd}; END when
     * the stream ends where a line would start; PARTIAL when it ends inside a line; TOO_LONG when
     * the line holds more than the maximum length. After anything but LINE the same call finds
     * the same again.
     */
    int next() throws IOException {
        int scanned = next;
        while (true) {
            int stop = Math.min(limit, next + maxLength + 1);
            int feed = indexOf(buffer, scanned, stop, (byte) '\n');
            if (feed >= 0) {
                lineStart = next;
                lineEnd = feed;
                next = feed + 1;
                linesRead++;
                return LINE;
            }
            lineStart = next;
            lineEnd = limit;
            if (limit - next > maxLength) return TOO_LONG;
            if (eof) return next == limit ? END : PARTIAL;
            scanned = stop - fill();
        }
    }

    /** Index of the first byte value in b[from, to), or -1. */
    static int indexOf(byte[] b, int from, int to, byte value) {
        int i = from;
        // Eight bytes at a time: a byte of x is zero where the word holds value, and the
        // lowest flagged byte is always a true one.
        long pattern = (value & 0xFFL) * 0x0101_0101_0101_0101L;
        for (; i + Long.BYTES <= to; i += Long.BYTES) {
            long x = (long) LONGS.get(b, i) ^ pattern;
            long found = (x - 0x0101_0101_0101_0101L) & ~x & 0x8080_8080_8080_8080L;
            if (found != 0) return i + (Long.numberOfTrailingZeros(found) >>> 3);
        }
        for (; i < to; i++) {
            if (b[i] == value) return i;
        }
        return -1;
    }

    /** Whether no byte follows the last line read. */
    boolean atEnd() throws IOException {
        while (next == limit && !eof) {
            fill();
        }
        return next == limit;
    }

    /**
     * Reads more of the stream, first moving the kept bytes to the front when the buffer is full.
     * Returns how far the bytes moved.
     */
    private int fill() throws IOException {
        int shift = 0;
        if (limit == buffer.length) {
            shift = mark;
            System.arraycopy(buffer, mark, buffer, 0, limit - mark);
            mark = 0;
            next -= shift;
            limit -= shift;
        }
        if (limit == buffer.length) {
            // The kept record and the line after it are bounded well below the buffer's size.
            throw new IllegalStateException("line buffer full");
        }
        int count;
        try {
            count = in.read(buffer, limit, buffer.length - limit);
        } catch (IOException e) {
            throw new IOException("read error: " + e.getMessage(), e);
        }
        if (count < 0) {
            eof = true;
        } else {
            limit += count;
        }
        return shift;
    }
}

package com.brindlemoor.common.util.fileinfo;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;

/**
 * What one body line of a scan result stream is: a record line, an error line, the trailer line,
 * or none of them (and then which column fails first). The fields of a record or error line are
 * parsed on the way into a {@link ParsedLine}; offsets there count from the line's start.
 */
final class LineSyntax {
    static final int BAD = 0;
    static final int RECORD = 1;
    static final int ERROR = 2;
    static final int TRAILER = 3;

    static final String TRAILER_LINE = "@files|dir|other|bytes";

    private static final long MAX_UINT32 = 0xFFFF_FFFFL;
    /** Unsigned 64-bit values are compared as unsigned, so -1 stands for 2^64 - 1. */
    private static final long MAX_UINT64 = -1L;
    private static final byte[] MAX_UINT64_DIGITS =
            "18446744073709551615".getBytes(StandardCharsets.US_ASCII);

    /** Eight bytes at a time, the first in the lowest byte. */
    private static final VarHandle LONGS =
            MethodHandles.byteArrayViewVarHandle(long[].class, ByteOrder.LITTLE_ENDIAN);
    private static final long ZERO_DIGITS = 0x3030_3030_3030_3030L;

    private static final String[] COLUMN_NAMES = {"filetype", "rights", "owner", "group",
            "linkcount", "atime", "mtime", "ctime", "size", "errno", "error", "pathid"};
    private static final int ERRNO = 9;
    private static final int ERROR_TEXT = 10;
    private static final int PATHID = 11;

    private final int columns;
    /** Set by each successful number parse: the value. */
    private long value;

    LineSyntax(int columns) {
        this.columns = columns;
    }

    /** The kind of the line b[start, end), its fields in out. */
    int classify(byte[] b, int start, int end, ParsedLine out) {
        if (isTrailer(b, start, end)) return TRAILER;
        boolean errorLine = end - start > 1 && b[start] == '0' && b[start + 1] == '|';
        int failed = errorLine ? parseError(b, start, end, out) : parseRecord(b, start, end, out);
        if (failed < 0) return errorLine ? ERROR : RECORD;
        // A column that the line ends in, before its '|', is missing rather than bad.
        out.failure = separators(b, start, end, failed + 1) <= failed
                ? "too few columns" : "bad " + COLUMN_NAMES[failed];
        return BAD;
    }

    static boolean isTrailer(byte[] b, int start, int end) {
        if (end - start != TRAILER_LINE.length()) return false;
        for (int i = 0; i < TRAILER_LINE.length(); i++) {
            if (b[start + i] != TRAILER_LINE.charAt(i)) return false;
        }
        return true;
    }

    /** Parses a record line; -1, or the index of the first column that fails. */
    private int parseRecord(byte[] b, int start, int end, ParsedLine out) {
        int p = decimal(b, start, end, MAX_UINT32);
        if (p < 0 || value == 0 || value > 0xF000 || (value & 0xFFF) != 0) return 0;
        out.filetype = (int) value;
        if (end - p < 5 || b[p + 4] != '|') return 1;
        int rights = 0;
        for (int i = p; i < p + 4; i++) {
            int digit = b[i] - '0';
            if (digit < 0 || digit > 7) return 1;
            rights = rights * 8 + digit;
        }
        out.rights = rights;
        p += 5;
        long[] numbers = out.numbers;
        for (int column = 2; column <= 8; column++) {
            p = decimal(b, p, end, column <= 4 ? MAX_UINT32 : MAX_UINT64);
            if (p < 0) return column;
            numbers[column] = value;
        }
        if (p >= end || b[p] != '|') return ERRNO;
        if (p + 1 >= end || b[p + 1] != '|') return ERROR_TEXT;
        p += 2;
        out.errorNumber = 0;
        out.errorStart = out.errorEnd = p - start;
        if (columns == 13) {
            if (end - p < 33 || b[p + 32] != '|' || !isLowerHex32(b, p)) return PATHID;
            out.pathIdStart = p - start;
            p += 33;
        }
        out.pathStart = p - start;
        return -1;
    }

    /** Parses an error line that starts with "0|"; -1, or the index of the first failing column. */
    private int parseError(byte[] b, int start, int end, ParsedLine out) {
        int p = start + 2;
        for (int column = 1; column <= 8; column++, p++) {
            if (p >= end || b[p] != '|') return column;
        }
        boolean negative = p < end && b[p] == '-';
        p = decimal(b, negative ? p + 1 : p, end, negative ? 1L << 31 : (1L << 31) - 1);
        if (p < 0) return ERRNO;
        out.errorNumber = (int) (negative ? -value : value);
        int text = p;
        while (p < end && b[p] != '|') {
            p++;
        }
        if (p == text || p >= end) return ERROR_TEXT;
        out.errorStart = text - start;
        out.errorEnd = p - start;
        p++;
        if (columns == 13) {
            if (p >= end || b[p] != '|') return PATHID;
            p++;
        }
        out.filetype = 0;
        out.pathStart = p - start;
        return -1;
    }

    /**
     * Parses a decimal of at most max (unsigned) at b[p] up to the next '|': the index after the
     * '|' with the number in {@link #value}, or -1.
     */
    private int decimal(byte[] b, int p, int end, long max) {
        int bar = LineSource.indexOf(b, p, end, (byte) '|');
        if (bar < 0) bar = end;
        int count = bar - p;
        if (bar < 16 || count < 1 || count > 16) {
            // Near the buffer's start, or past sixteen digits: one digit at a time.
            p = digits(b, p, end);
            if (p < 0 || p >= end || b[p] != '|' || Long.compareUnsigned(value, max) > 0) return -1;
            return p + 1;
        }
        if (count > 1 && b[p] == '0') return -1;
        // The digits are read eight at a time from their end; bytes before the column's start
        // read as leading zeros.
        long low = leadingZeros(b, bar - 8, count);
        if (!eightDigits(low)) return -1;
        long v = valueOfEightDigits(low);
        if (count > 8) {
            long high = leadingZeros(b, bar - 16, count - 8);
            if (!eightDigits(high)) return -1;
            v += valueOfEightDigits(high) * 100_000_000L;
        }
        if (Long.compareUnsigned(v, max) > 0) return -1;
        value = v;
        return bar + 1;
    }

    /** The eight bytes at b[p], all but the last count of them read as '0'. */
    private static long leadingZeros(byte[] b, int p, int count) {
        long chunk = (long) LONGS.get(b, p);
        if (count >= Long.BYTES) return chunk;
        long keep = -1L << (Long.BYTES * (Long.BYTES - count));
        return (chunk & keep) | (ZERO_DIGITS & ~keep);
    }

    /**
     * Parses the digits at b[p] as an unsigned 64-bit decimal without leading zeros: the index
     * after them with the number in {@link #value}, or -1.
     */
    private int digits(byte[] b, int p, int end) {
        int first = p;
        long v = 0;
        for (; p < end; p++) {
            int digit = b[p] - '0';
            if (digit < 0 || digit > 9) break;
            v = v * 10 + digit;
        }
        int count = p - first;
        if (count == 0 || (count > 1 && b[first] == '0')) return -1;
        // Up to 19 digits always fit; 20 digits fit up to 2^64 - 1, compared as text.
        if (count > 20 || (count == 20 && !atMostUint64(b, first))) return -1;
        value = v;
        return p;
    }

    /** Whether all eight bytes of chunk are ASCII digits. */
    private static boolean eightDigits(long chunk) {
        long high = chunk & 0xF0F0_F0F0_F0F0_F0F0L;
        long carried = ((chunk + 0x0606_0606_0606_0606L) & 0xF0F0_F0F0_F0F0_F0F0L) >>> 4;
        return (high | carried) == 0x3333_3333_3333_3333L;
    }

    /** The number the eight digits of chunk spell, the first in its lowest byte. */
    private static long valueOfEightDigits(long chunk) {
        long v = chunk & 0x0F0F_0F0F_0F0F_0F0FL;
        v = (v * (1 + (10L << 8))) >>> 8;  // pairs of digits
        v = ((v & 0x00FF_00FF_00FF_00FFL) * (1 + (100L << 16))) >>> 16;  // groups of four
        return ((v & 0x0000_FFFF_0000_FFFFL) * (1 + (10_000L << 32))) >>> 32;
    }

    /** Whether the 20 digits at b[p] are at most 18446744073709551615. */
    private static boolean atMostUint64(byte[] b, int p) {
        for (int i = 0; i < 20; i++) {
            int c = b[p + i] - MAX_UINT64_DIGITS[i];
            if (c != 0) return c < 0;
        }
        return true;
    }

    /** Whether the 32 bytes at b[p] are lowercase hex digits, eight at a time. */
    private static boolean isLowerHex32(byte[] b, int p) {
        long bad = 0;
        for (int i = 0; i < 32; i += Long.BYTES) {
            long c = (long) LONGS.get(b, p + i);
            // Adding 0x80 - x sets a byte's top bit when the byte is at least x; no byte
            // carries into the next while all are below 0x80.
            long digit = (c + 0x5050_5050_5050_5050L) & ~(c + 0x4646_4646_4646_4646L);
            long letter = (c + 0x1F1F_1F1F_1F1F_1F1FL) & ~(c + 0x1919_1919_1919_1919L);
            bad |= c | ~(digit | letter);
        }
        return (bad & 0x8080_8080_8080_8080L) == 0;
    }

    /** Counts the '|' in b[start, end), up to most. */
    private static int separators(byte[] b, int start, int end, int most) {
        int count = 0;
        for (int i = start; i < end && count < most; i++) {
            if (b[i] == '|') count++;
        }
        return count;
    }

    /** Parses a totals line "F|D|O|B" into out; false when it is not four decimals. */
    boolean parseTotals(byte[] b, int start, int end, long[] out) {
        int p = start;
        for (int i = 0; i < 3; i++) {
            p = decimal(b, p, end, MAX_UINT64);
            if (p < 0) return false;
            out[i] = value;
        }
        if (digits(b, p, end) != end) return false;
        out[3] = value;
        return true;
    }
}

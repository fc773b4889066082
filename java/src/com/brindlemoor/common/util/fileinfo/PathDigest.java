package com.brindlemoor.common.util.fileinfo;

import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.security.DigestException;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;

/** MD5 of path bytes, the pathid of the scan result stream and the key of PathToFileInfoMap. */
final class PathDigest {
    private static final byte[] HEX = "0123456789abcdef".getBytes(StandardCharsets.US_ASCII);
    private static final VarHandle INTS =
            MethodHandles.byteArrayViewVarHandle(int[].class, ByteOrder.LITTLE_ENDIAN);
    private static final VarHandle LONGS =
            MethodHandles.byteArrayViewVarHandle(long[].class, ByteOrder.LITTLE_ENDIAN);
    private static final ThreadLocal<PathDigest> PER_THREAD =
            ThreadLocal.withInitial(PathDigest::new);

    private final MessageDigest md5;
    private final byte[] digest = new byte[16];
    /** Whether md5 holds a digest begun by start and not finished. */
    private boolean running;

    PathDigest() {
        try {
            md5 = MessageDigest.getInstance("MD5");
        } catch (NoSuchAlgorithmException e) {
            // Every Java platform must provide MD5.
            throw new IllegalStateException(e);
        }
    }

    /** The calling thread's own instance. */
    static PathDigest forThisThread() {
        return PER_THREAD.get();
    }

    /**
     * Whether the MD5 of b[offset, offset + length) is the 32 lowercase hex digits at
     * b[hexOffset].
     */
    boolean matches(byte[] b, int offset, int length, int hexOffset) {
        compute(b, offset, length);
        return digestIsHex(b, hexOffset);
    }

    /** Starts a digest that runs on over the pieces of one path, given one after the other. */
    void start(byte[] b, int offset, int length) {
        md5.reset();
        running = true;
        md5.update(b, offset, length);
    }

    /** Adds the next piece to the running digest. */
    void append(byte[] b, int offset, int length) {
        md5.update(b, offset, length);
    }

    /**
     * Whether the running digest of the pieces so far is the hex digits at b[hexOffset]; the
     * digest runs on.
     */
    boolean runningMatches(byte[] b, int hexOffset) {
        try {
            ((MessageDigest) md5.clone()).digest(digest, 0, 16);
        } catch (CloneNotSupportedException | DigestException e) {
            // The platform's MD5 can be cloned, and sixteen bytes hold its digest.
            throw new IllegalStateException(e);
        }
        return digestIsHex(b, hexOffset);
    }

    /** Whether the last digest, written in lowercase hex, is the 32 bytes at b[hexOffset]. */
    private boolean digestIsHex(byte[] b, int hexOffset) {
        for (int i = 0; i < 16; i += Integer.BYTES) {
            long text = (long) LONGS.get(b, hexOffset + 2 * i);
            if (text != hexOf((int) INTS.get(digest, i))) return false;
        }
        return true;
    }

    /** The eight lowercase hex digits of the four bytes of x, the first byte's first. */
    private static long hexOf(int x) {
        long v = Integer.toUnsignedLong(x);
        v = (v | (v << 16)) & 0x0000_FFFF_0000_FFFFL;
        v = (v | (v << 8)) & 0x00FF_00FF_00FF_00FFL;
        // Each byte to two nibbles, the high one first.
        long nibbles = ((v >>> 4) & 0x000F_000F_000F_000FL) | ((v & 0x000F_000F_000F_000FL) << 8);
        long letters = ((nibbles + 0x0606_0606_0606_0606L) >>> 4) & 0x0101_0101_0101_0101L;
        return nibbles + 0x3030_3030_3030_3030L + letters * ('a' - '0' - 10);
    }

    /** The MD5 hex string of b[offset, offset + length). */
    String hex(byte[] b, int offset, int length) {
        compute(b, offset, length);
        byte[] text = new byte[32];
        for (int i = 0; i < 16; i++) {
            text[2 * i] = HEX[(digest[i] >> 4) & 15];
            text[2 * i + 1] = HEX[digest[i] & 15];
        }
        return new String(text, StandardCharsets.ISO_8859_1);
    }

    /** Leaves the MD5 of b[offset, offset + length) in digest. */
    private void compute(byte[] b, int offset, int length) {
        // A running digest may have been left unfinished; a finished one starts afresh.
        if (running) {
            md5.reset();
            running = false;
        }
        md5.update(b, offset, length);
        try {
            md5.digest(digest, 0, 16);
        } catch (DigestException e) {
            // Sixteen bytes always hold an MD5 digest.
            throw new IllegalStateException(e);
        }
    }
}

package com.brindlemoor.common.util.fileinfo;

import java.nio.charset.StandardCharsets;
import java.security.DigestException;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Arrays;

/** MD5 of path bytes, the pathid of the scan result stream and the key of PathToFileInfoMap. */
final class PathDigest {
    private static final byte[] HEX = "0123456789abcdef".getBytes(StandardCharsets.US_ASCII);
    private static final ThreadLocal<PathDigest> PER_THREAD =
            ThreadLocal.withInitial(PathDigest::new);

    private final MessageDigest md5;
    private final byte[] digest = new byte[16];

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

    /** Whether the MD5 of b[offset, offset + length) is expected. */
    boolean matches(byte[] b, int offset, int length, byte[] expected) {
        compute(b, offset, length);
        return Arrays.equals(digest, expected);
    }

    /** Starts a digest that runs on over the pieces of one path, given one after the other. */
    void start(byte[] b, int offset, int length) {
        md5.reset();
        md5.update(b, offset, length);
    }

    /** Adds the next piece to the running digest. */
    void append(byte[] b, int offset, int length) {
        md5.update(b, offset, length);
    }

    /** Whether the running digest of the pieces so far is expected; the digest runs on. */
    boolean runningMatches(byte[] expected) {
        try {
            return Arrays.equals(((MessageDigest) md5.clone()).digest(), expected);
        } catch (CloneNotSupportedException e) {
            // The platform's MD5 can be cloned.
            throw new IllegalStateException(e);
        }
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
        // A running digest may have been left unfinished.
        md5.reset();
        md5.update(b, offset, length);
        try {
            md5.digest(digest, 0, 16);
        } catch (DigestException e) {
            // Sixteen bytes always hold an MD5 digest.
            throw new IllegalStateException(e);
        }
    }
}

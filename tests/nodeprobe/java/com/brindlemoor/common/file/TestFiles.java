package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.FileInputStream;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Map;

/** What the tests know about files, found out independently of the library under test. */
final class TestFiles {
    private TestFiles() {}

    /** MD5 hex string of the UTF-8 bytes of text, computed by the JDK. */
    static String md5Hex(String text) {
        return md5Hex(text.getBytes(StandardCharsets.UTF_8));
    }

    static String md5Hex(byte[] bytes) {
        try {
            byte[] digest = MessageDigest.getInstance("MD5").digest(bytes);
            StringBuilder hex = new StringBuilder(32);
            for (byte b : digest) {
                hex.append(String.format("%02x", b & 0xff));
            }
            return hex.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new AssertionError(e);
        }
    }

    /** The object's own attributes, a link not followed. */
    static Map<String, Object> unixAttributes(Path path) throws IOException {
        return Files.readAttributes(path, "unix:*", LinkOption.NOFOLLOW_LINKS);
    }

    static int mode(Path path) throws IOException {
        return (Integer) unixAttributes(path).get("mode");
    }

    static int uid(Path path) throws IOException {
        return (Integer) unixAttributes(path).get("uid");
    }

    static int gid(Path path) throws IOException {
        return (Integer) unixAttributes(path).get("gid");
    }

    /** Whole seconds of a time attribute, in milliseconds. */
    static long wholeSecondsInMillis(Object fileTime) {
        return Math.floorDiv(((FileTime) fileTime).toMillis(), 1000L) * 1000L;
    }

    /**
     * The system's own text for why path cannot be opened for reading, as the JDK reports it:
     * "NAME (TEXT)".
     */
    static String openErrorText(Path path) {
        try (FileInputStream in = new FileInputStream(path.toString())) {
            throw new AssertionError(path + " unexpectedly opened");
        } catch (FileNotFoundException e) {
            String message = e.getMessage();
            int open = message.lastIndexOf(" (");
            return message.substring(open + 2, message.length() - 1);
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    static void run(String... command) throws IOException, InterruptedException {
        Process process = new ProcessBuilder(command).inheritIO().start();
        assertEquals(0, process.waitFor(), String.join(" ", command));
    }

    static Path fifo(Path path) throws IOException, InterruptedException {
        run("mkfifo", path.toString());
        return path;
    }

    static boolean runningAsRoot() throws IOException {
        Path probe = Files.createTempFile("uid-probe", "");
        try {
            return uid(probe) == 0;
        } finally {
            Files.delete(probe);
        }
    }
}

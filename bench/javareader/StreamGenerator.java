import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;

/**
 * Writes a 13-column scan result stream of a made-up archive tree, as treescan -lrg would write
 * it: a directory record before every 49 files, paths of 45 to 70 bytes, varied sizes and times,
 * true MD5 pathids and the trailer's totals.
 */
final class StreamGenerator {
    private static final String[] STEMS = {"report", "scan", "invoice", "photo", "notes", "backup"};
    private static final String[] EXTENSIONS = {".pdf", ".jpg", ".txt", ".tar.gz", ".csv"};
    private static final char[] HEX = "0123456789abcdef".toCharArray();

    private StreamGenerator() {}

    static void write(Path file, int records) throws IOException, NoSuchAlgorithmException {
        MessageDigest md5 = MessageDigest.getInstance("MD5");
        long files = 0;
        long dirs = 0;
        long bytes = 0;
        try (OutputStream out = new BufferedOutputStream(Files.newOutputStream(file), 1 << 16)) {
            write(out, "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
                    + "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error"
                    + "|pathid|path\n");
            String dir = "";
            for (int i = 0; i < records; i++) {
                long time = 1_600_000_000L + (i * 7919L) % 90_000_000L;
                if (i % 50 == 0) {
                    dir = String.format("/srv/archive/project-%03d/%s-%04d", i / 20_000,
                            STEMS[(i / 50) % STEMS.length], i / 50);
                    write(out, line(md5, 16384, "0755", 2, time, 4096, dir));
                    dirs++;
                } else {
                    long size = (i * 2_654_435_761L) % 5_000_000L;
                    String name = String.format("%s/%s-%06d%s", dir, STEMS[i % STEMS.length], i,
                            EXTENSIONS[i % EXTENSIONS.length]);
                    write(out, line(md5, 32768, "0644", 1, time, size, name));
                    files++;
                    bytes += size;
                }
            }
            write(out, "@files|dir|other|bytes\n" + files + "|" + dirs + "|0|" + bytes + "\n");
        }
    }

    private static String line(MessageDigest md5, int type, String rights, int links, long time,
            long size, String path) {
        byte[] digest = md5.digest(path.getBytes(StandardCharsets.UTF_8));
        char[] hex = new char[32];
        for (int i = 0; i < 16; i++) {
            hex[2 * i] = HEX[(digest[i] >> 4) & 15];
            hex[2 * i + 1] = HEX[digest[i] & 15];
        }
        return type + "|" + rights + "|1000|1000|" + links + "|" + (time + 86_400) + "|" + time
                + "|" + (time + 60) + "|" + size + "|||" + new String(hex) + "|" + path + "\n";
    }

    private static void write(OutputStream out, String text) throws IOException {
        out.write(text.getBytes(StandardCharsets.UTF_8));
    }
}

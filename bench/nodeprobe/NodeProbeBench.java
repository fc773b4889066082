import com.brindlemoor.common.file.NodeProbeEx;
import com.brindlemoor.common.util.fileinfo.FileInfo;
import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.FileTime;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;

/**
 * Times getFileInfo on one large directory against the same work done with Java NIO, and against
 * the floor program, which only reads entries and their status. All run alternately in one
 * session so that they meet the same cache and machine state; medians of the measured rounds
 * after warm-up rounds are compared.
 *
 * <p>It also times the Java calls of such a listing made on their own (see JavaCalls). A library
 * must make those calls and do the floor's work, so the two together are the least time any
 * library can take here, whatever its code.
 *
 * <p>NodeProbeBench DIRECTORY FLOOR_PROGRAM JAVA_CALLS_LIBRARY [ENTRIES [WARMUP [ROUNDS]]]
 */
public final class NodeProbeBench {
    private static final char[] HEX = "0123456789abcdef".toCharArray();

    public static void main(String[] args) throws Exception {
        Path dir = Paths.get(args[0]);
        String floorProgram = args[1];
        System.load(Paths.get(args[2]).toAbsolutePath().toString());
        int entries = args.length > 3 ? Integer.parseInt(args[3]) : 100_000;
        int warmup = args.length > 4 ? Integer.parseInt(args[4]) : 3;
        int rounds = args.length > 5 ? Integer.parseInt(args[5]) : 11;

        prepare(dir, entries);
        List<Long> nativeTimes = new ArrayList<>();
        List<Long> nioTimes = new ArrayList<>();
        List<Long> floorTimes = new ArrayList<>();
        List<Long> callTimes = new ArrayList<>();
        for (int round = 0; round < warmup + rounds; round++) {
            boolean measured = round >= warmup;
            long nativeNs = timeFill(() -> listWithNative(dir), entries);
            long nioNs = timeFill(() -> listWithNio(dir), entries);
            long floorNs = timeFloor(floorProgram, dir, entries);
            long callsNs = timeFill(() -> javaCallsAlone(entries), entries);
            System.out.printf(
                    "%s %2d: getFileInfo %7.1f ms  NIO %7.1f ms  floor %7.1f ms  calls %6.1f ms%n",
                    measured ? "round " : "warmup", round, nativeNs / 1e6, nioNs / 1e6,
                    floorNs / 1e6, callsNs / 1e6);
            if (measured) {
                nativeTimes.add(nativeNs);
                nioTimes.add(nioNs);
                floorTimes.add(floorNs);
                callTimes.add(callsNs);
            }
        }
        double nativeMs = median(nativeTimes) / 1e6;
        double nioMs = median(nioTimes) / 1e6;
        double floorMs = median(floorTimes) / 1e6;
        double callsMs = median(callTimes) / 1e6;
        System.out.printf("%nmedians over %d rounds, %d entries:%n", rounds, entries);
        System.out.printf("  getFileInfo %8.1f ms%n  NIO         %8.1f ms%n  floor       %8.1f ms%n",
                nativeMs, nioMs, floorMs);
        System.out.printf("  Java calls  %8.1f ms (the listing's calls alone)%n", callsMs);
        System.out.printf("  NIO / getFileInfo   = %.2f (target at least 1.8)%n", nioMs / nativeMs);
        System.out.printf("  getFileInfo / floor = %.2f (target at most 1.6)%n", nativeMs / floorMs);
        System.out.printf("  (floor + Java calls) / floor = %.2f: the least any library can reach%n",
                (floorMs + callsMs) / floorMs);
        System.out.printf("  getFileInfo / (floor + Java calls) = %.2f%n",
                nativeMs / (floorMs + callsMs));
    }

    private static void prepare(Path dir, int entries) throws IOException {
        Files.createDirectories(dir);
        long present;
        try (var listing = Files.list(dir)) {
            present = listing.count();
        }
        if (present == entries) return;
        if (present != 0) {
            throw new IOException(dir + " holds " + present + " entries, not " + entries);
        }
        System.out.printf("creating %d files in %s%n", entries, dir);
        for (int i = 0; i < entries; i++) {
            Files.write(dir.resolve(String.format("file-%06d.dat", i)), new byte[i % 97]);
        }
    }

    /** Fills one map; the map is made inside, so that its cost is timed as well. */
    private interface Fill {
        PathToFileInfoMap run() throws Exception;
    }

    /** Time of one fill after a collection, checked to have stored every entry. */
    private static long timeFill(Fill fill, int entries) throws Exception {
        System.gc();
        long start = System.nanoTime();
        PathToFileInfoMap map = fill.run();
        long elapsed = System.nanoTime() - start;
        check(map.size(), entries);
        return elapsed;
    }

    private static PathToFileInfoMap listWithNative(Path dir) throws IOException {
        PathToFileInfoMap map = new PathToFileInfoMap();
        NodeProbeEx.getFileInfo(dir.toString(), map);
        return map;
    }

    private static PathToFileInfoMap javaCallsAlone(int entries) {
        PathToFileInfoMap map = new PathToFileInfoMap();
        JavaCalls.run(map, entries);
        return map;
    }

    /** What getFileInfo does, in plain Java: the same objects, setters and keys. */
    static PathToFileInfoMap listWithNio(Path dir) throws Exception {
        PathToFileInfoMap map = new PathToFileInfoMap();
        MessageDigest md5 = MessageDigest.getInstance("MD5");
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir)) {
            for (Path entry : entries) {
                Map<String, Object> a =
                        Files.readAttributes(entry, "unix:*", LinkOption.NOFOLLOW_LINKS);
                int mode = (Integer) a.get("mode");
                int type = mode & 0xF000;
                if (type != 0x4000 && type != 0x8000) continue;
                FileInfo info = new FileInfo();
                info.setFileType(type);
                info.setRights((short) (((mode >> 6) & 7) * 100 + ((mode >> 3) & 7) * 10
                        + (mode & 7)));
                info.setOwner(Integer.toUnsignedLong((Integer) a.get("uid")));
                info.setGroup(Integer.toUnsignedLong((Integer) a.get("gid")));
                info.setLinkCount((Integer) a.get("nlink"));
                info.setATime(seconds(a.get("lastAccessTime")) * 1000);
                info.setMTime(seconds(a.get("lastModifiedTime")) * 1000);
                info.setCTime(seconds(a.get("ctime")) * 1000);
                info.setSize((Long) a.get("size"));
                byte[] digest = md5.digest(entry.toString().getBytes(StandardCharsets.UTF_8));
                map.putWithKey(hex(digest), info);
            }
        }
        return map;
    }

    private static long seconds(Object time) {
        return Math.floorDiv(((FileTime) time).toMillis(), 1000L);
    }

    private static String hex(byte[] digest) {
        char[] text = new char[32];
        for (int i = 0; i < 16; i++) {
            text[2 * i] = HEX[(digest[i] >> 4) & 0xF];
            text[2 * i + 1] = HEX[digest[i] & 0xF];
        }
        return new String(text);
    }

    /** The floor program's own measurement of one pass, its start-up left out. */
    private static long timeFloor(String program, Path dir, int entries) throws Exception {
        Process process = new ProcessBuilder(program, dir.toString(), "1")
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        String line;
        try (BufferedReader out = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.US_ASCII))) {
            line = out.readLine();
        }
        if (process.waitFor() != 0 || line == null) throw new IOException(program + " failed");
        String[] fields = line.trim().split(" ");
        check(Integer.parseInt(fields[1]), entries);
        return Long.parseLong(fields[0]);
    }

    private static void check(int seen, int expected) throws IOException {
        if (seen != expected) throw new IOException("saw " + seen + " entries, not " + expected);
    }

    private static double median(List<Long> values) {
        List<Long> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        int n = sorted.size();
        return n % 2 == 1 ? sorted.get(n / 2) : (sorted.get(n / 2 - 1) + sorted.get(n / 2)) / 2.0;
    }
}

import com.brindlemoor.common.util.fileinfo.ScanRecord;
import com.brindlemoor.common.util.fileinfo.ScanResultReader;
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryMXBean;
import java.lang.management.ThreadMXBean;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.DigestException;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Arrays;
import java.util.HexFormat;

/**
 * Times ScanResultReader on a 13-column stream against the plain way of reading it,
 * BufferedReader.readLine and String.split, alternately in one session; medians of the measured
 * rounds after warm-up rounds are compared, of wall time and of the reading thread's processor
 * time. All touch every column of every record and fold them into a checksum, which must agree.
 * ScanResultReader checks every pathid against the MD5 of its path; the plain parser runs once
 * without any check and once comparing the MD5 hex string of each path with its pathid. The MD5
 * of every path is also timed alone, the least that any reader checking them pays.
 *
 * <p>StreamReaderBench time FILE [RECORDS [WARMUP [ROUNDS]]]: writes FILE first when it is
 * missing. StreamReaderBench heap FILE: heap in use after 100,000 records and at the end of
 * FILE, read by ScanResultReader, for a run under a small -Xmx.
 */
public final class StreamReaderBench {
    public static void main(String[] args) throws Exception {
        Path file = Path.of(args[1]);
        if (args[0].equals("heap")) {
            heap(file);
            return;
        }
        int records = args.length > 2 ? Integer.parseInt(args[2]) : 1_000_000;
        int warmup = args.length > 3 ? Integer.parseInt(args[3]) : 3;
        int rounds = args.length > 4 ? Integer.parseInt(args[4]) : 15;
        if (!Files.exists(file)) {
            System.out.printf("writing %d records to %s%n", records, file);
            StreamGenerator.write(file, records);
        }
        System.out.printf("%s: %.1f MB%n", file, Files.size(file) / 1e6);

        Paths paths = Paths.of(file, records);
        String[] names = {"ScanResultReader", "readLine+split", "readLine+split+MD5",
                "MD5 of the paths"};
        Reading[] readings = {() -> withReader(file), () -> withReadLineAndSplit(file, false),
                () -> withReadLineAndSplit(file, true), paths::digestAll};
        // Wall time, and the reading thread's own processor time, which other programs on a busy
        // machine disturb less: times[reading][wall or processor][round].
        long[][][] times = new long[readings.length][2][rounds];
        for (int round = 0; round < warmup + rounds; round++) {
            StringBuilder line = new StringBuilder(round < warmup ? "warmup" : "round ");
            line.append(String.format(" %2d:", round));
            long[] sums = new long[readings.length];
            for (int r = 0; r < readings.length; r++) {
                long[] timing = timed(readings[r]);
                sums[r] = timing[2];
                line.append(String.format("  %s %.0f ms (%.0f)", names[r], timing[0] / 1e6,
                        timing[1] / 1e6));
                for (int i = 0; round >= warmup && i < 2; i++) {
                    times[r][i][round - warmup] = timing[i];
                }
            }
            if (sums[0] != sums[1] || sums[0] != sums[2]) {
                throw new IllegalStateException("the readers saw different values");
            }
            System.out.println(line);
        }
        System.out.printf("%nmedians over %d rounds, ns a record (wall / processor):%n", rounds);
        for (int r = 0; r < readings.length; r++) {
            System.out.printf("  %-18s %5.0f / %5.0f%n", names[r],
                    median(times[r][0]) / records, median(times[r][1]) / records);
        }
        String[] notes = {"", "target at least 1.5", "target at least 1.5",
                "the least that checking every pathid costs"};
        for (int r = 1; r < readings.length; r++) {
            System.out.printf("  %s / ScanResultReader = %.2f / %.2f (%s)%n", names[r],
                    median(times[r][0]) / median(times[0][0]),
                    median(times[r][1]) / median(times[0][1]), notes[r]);
        }
    }

    /** Every path of a stream, one after the other, for timing their digests alone. */
    private static final class Paths {
        private final byte[] bytes;
        private final int[] ends;

        private Paths(byte[] bytes, int[] ends) {
            this.bytes = bytes;
            this.ends = ends;
        }

        static Paths of(Path file, int records) throws IOException {
            ByteArrayOutputStream all = new ByteArrayOutputStream();
            int[] ends = new int[records];
            int count = 0;
            try (FileInputStream in = new FileInputStream(file.toFile());
                    ScanResultReader reader = new ScanResultReader(in)) {
                for (ScanRecord r = reader.next(); r != null; r = reader.next()) {
                    all.writeBytes(r.pathBytes());
                    ends[count++] = all.size();
                }
            }
            return new Paths(all.toByteArray(), Arrays.copyOf(ends, count));
        }

        /** The MD5 of every path with MessageDigest, as the reader checks them. */
        long digestAll() throws IOException {
            MessageDigest md5 = md5();
            byte[] digest = new byte[16];
            long sum = 0;
            int start = 0;
            for (int end : ends) {
                md5.update(bytes, start, end - start);
                try {
                    md5.digest(digest, 0, 16);
                } catch (DigestException e) {
                    throw new IOException(e);
                }
                sum += digest[0];
                start = end;
            }
            return sum;
        }
    }

    /** One way of reading the whole stream, returning a checksum of what it read. */
    private interface Reading {
        long run() throws IOException;
    }

    /** Wall time, processor time of this thread and checksum of one reading, after a collection. */
    private static long[] timed(Reading reading) throws IOException {
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        System.gc();
        long wall = System.nanoTime();
        long processor = threads.getCurrentThreadCpuTime();
        long sum = reading.run();
        return new long[] {System.nanoTime() - wall,
                threads.getCurrentThreadCpuTime() - processor, sum};
    }

    /** Reads every record with ScanResultReader; the checksum of its columns. */
    private static long withReader(Path file) throws IOException {
        long sum = 0;
        try (ScanResultReader reader = new ScanResultReader(new FileInputStream(file.toFile()))) {
            for (ScanRecord r = reader.next(); r != null; r = reader.next()) {
                sum += r.filetype() + r.rights() + r.owner() + r.group() + r.linkcount()
                        + r.atime() + r.mtime() + r.ctime() + r.size() + r.errorNumber()
                        + r.pathId().hashCode() + r.path().length();
            }
            sum += reader.totals().files();
        }
        return sum;
    }

    /**
     * The plain way: lines as strings, split at '|', numbers parsed; the same checksum. With
     * check, the MD5 hex string of each path is compared with its pathid, as plainly.
     */
    private static long withReadLineAndSplit(Path file, boolean check) throws IOException {
        MessageDigest md5 = md5();
        HexFormat hex = HexFormat.of();
        long sum = 0;
        try (BufferedReader in = new BufferedReader(new InputStreamReader(
                new FileInputStream(file.toFile()), StandardCharsets.UTF_8), 1 << 16)) {
            for (int i = 0; i < 4; i++) {
                in.readLine();
            }
            for (String line = in.readLine(); line != null; line = in.readLine()) {
                if (line.startsWith("@")) {
                    sum += Long.parseUnsignedLong(in.readLine().split("\\|")[0]);
                    break;
                }
                String[] f = line.split("\\|", 13);
                if (check && !hex.formatHex(md5.digest(f[12].getBytes(StandardCharsets.UTF_8)))
                        .equals(f[11])) {
                    throw new IOException("pathid does not match " + f[12]);
                }
                sum += Integer.parseInt(f[0]) + Integer.parseInt(f[1], 8) + Long.parseLong(f[2])
                        + Long.parseLong(f[3]) + Long.parseLong(f[4])
                        + Long.parseUnsignedLong(f[5]) + Long.parseUnsignedLong(f[6])
                        + Long.parseUnsignedLong(f[7]) + Long.parseUnsignedLong(f[8])
                        + f[11].hashCode() + f[12].length();
            }
        }
        return sum;
    }

    private static MessageDigest md5() throws IOException {
        try {
            return MessageDigest.getInstance("MD5");
        } catch (NoSuchAlgorithmException e) {
            throw new IOException(e);
        }
    }

    /** Heap in use after a collection, after 100,000 records and after all of them. */
    private static void heap(Path file) throws IOException {
        MemoryMXBean memory = ManagementFactory.getMemoryMXBean();
        long count = 0;
        try (ScanResultReader reader = new ScanResultReader(new FileInputStream(file.toFile()))) {
            for (ScanRecord r = reader.next(); r != null; r = reader.next()) {
                r.pathId();
                if (++count == 100_000) {
                    System.gc();
                    System.out.printf("  heap in use after %,d records: %.2f MB%n", count,
                            memory.getHeapMemoryUsage().getUsed() / 1e6);
                }
            }
        }
        System.gc();
        System.out.printf("  heap in use after %,d records: %.2f MB (maximum heap %.0f MB)%n",
                count, memory.getHeapMemoryUsage().getUsed() / 1e6,
                Runtime.getRuntime().maxMemory() / 1e6);
    }

    private static double median(long[] values) {
        long[] sorted = values.clone();
        Arrays.sort(sorted);
        int n = sorted.length;
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    }
}

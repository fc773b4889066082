import com.brindlemoor.common.util.fileinfo.ScanRecord;
import com.brindlemoor.common.util.fileinfo.ScanResultReader;
import java.io.BufferedReader;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryMXBean;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * Times ScanResultReader on a 13-column stream against the plain way of reading it,
 * BufferedReader.readLine and String.split, alternately in one session; medians of the measured
 * rounds after warm-up rounds are compared. Both touch every column of every record and fold
 * them into a checksum, which must agree. ScanResultReader also checks every pathid against the
 * MD5 of its path; the plain parser checks nothing.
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
        int rounds = args.length > 4 ? Integer.parseInt(args[4]) : 11;
        if (!Files.exists(file)) {
            System.out.printf("writing %d records to %s%n", records, file);
            StreamGenerator.write(file, records);
        }
        System.out.printf("%s: %.1f MB%n", file, Files.size(file) / 1e6);

        List<Long> readerTimes = new ArrayList<>();
        List<Long> plainTimes = new ArrayList<>();
        for (int round = 0; round < warmup + rounds; round++) {
            System.gc();
            long start = System.nanoTime();
            long readerSum = withReader(file);
            long readerNs = System.nanoTime() - start;
            System.gc();
            start = System.nanoTime();
            long plainSum = withReadLineAndSplit(file);
            long plainNs = System.nanoTime() - start;
            if (readerSum != plainSum) {
                throw new IllegalStateException("the two readers saw different values");
            }
            boolean measured = round >= warmup;
            System.out.printf("%s %2d: ScanResultReader %7.1f ms  readLine+split %7.1f ms%n",
                    measured ? "round " : "warmup", round, readerNs / 1e6, plainNs / 1e6);
            if (measured) {
                readerTimes.add(readerNs);
                plainTimes.add(plainNs);
            }
        }
        double readerMs = median(readerTimes) / 1e6;
        double plainMs = median(plainTimes) / 1e6;
        System.out.printf("%nmedians over %d rounds:%n", rounds);
        System.out.printf("  ScanResultReader %8.1f ms (%.0f ns a record)%n", readerMs,
                readerMs * 1e6 / records);
        System.out.printf("  readLine+split   %8.1f ms%n", plainMs);
        System.out.printf("  readLine+split / ScanResultReader = %.2f (target at least 1.5)%n",
                plainMs / readerMs);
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

    /** The plain way: lines as strings, split at '|', numbers parsed; the same checksum. */
    private static long withReadLineAndSplit(Path file) throws IOException {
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
                if (f[0].equals("0")) {
                    sum += Integer.parseInt(f[9]) + f[12].length();
                    continue;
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

    private static double median(List<Long> values) {
        List<Long> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        int n = sorted.size();
        return n % 2 == 1 ? sorted.get(n / 2) : (sorted.get(n / 2 - 1) + sorted.get(n / 2)) / 2.0;
    }
}

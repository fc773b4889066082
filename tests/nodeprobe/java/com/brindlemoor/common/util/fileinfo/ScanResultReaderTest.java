package com.brindlemoor.common.util.fileinfo;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.SequenceInputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** What the corpus cannot show: streams longer than the reader's buffer, read errors, the API. */
class ScanResultReaderTest {
    private static final String HEADER = "@BaScanResult\n@Version 1.0\n@MaximumLineLength 4608\n"
            + "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|";

    /** Hands out a stream in pieces of 1 to 600 bytes, as a pipe may. */
    private static InputStream inPieces(byte[] bytes, long seed) {
        Random random = new Random(seed);
        return new ByteArrayInputStream(bytes) {
            @Override
            public synchronized int read(byte[] b, int off, int len) {
                return super.read(b, off, Math.min(len, 1 + random.nextInt(600)));
            }
        };
    }

    private static String md5Hex(byte[] bytes) throws Exception {
        StringBuilder hex = new StringBuilder();
        for (byte b : MessageDigest.getInstance("MD5").digest(bytes)) {
            hex.append(String.format("%02x", b & 0xff));
        }
        return hex.toString();
    }

    @ParameterizedTest
    @ValueSource(ints = {12, 13})
    void recordsOfAnyLengthAndLineBreaksSurviveTheBufferEdges(int columns) throws Exception {
        Random random = new Random(columns);
        ByteArrayOutputStream stream = new ByteArrayOutputStream();
        stream.writeBytes((HEADER + (columns == 13 ? "pathid|path\n" : "path\n")).getBytes(
                StandardCharsets.US_ASCII));
        List<byte[]> paths = new ArrayList<>();
        List<Long> lines = new ArrayList<>();
        long line = 5;
        // Together several times the buffer, with paths up to the longest a line may hold.
        for (int i = 0; i < 300; i++) {
            String text = "d/" + i + "-" + "x".repeat(random.nextInt(i % 10 == 0 ? 4500 : 900));
            if (i % 3 == 0) {
                int half = text.length() / 2;
                text = text.substring(0, half) + "\n" + text.substring(half);
            }
            byte[] path = text.getBytes(StandardCharsets.US_ASCII);
            String id = columns == 13 ? md5Hex(path) + "|" : "";
            stream.writeBytes(("32768|0644|0|0|1|1|2|3|" + i + "|||" + id).getBytes(
                    StandardCharsets.US_ASCII));
            stream.writeBytes(path);
            stream.write('\n');
            paths.add(path);
            lines.add(line);
            line += i % 3 == 0 ? 2 : 1;
        }
        stream.writeBytes("@files|dir|other|bytes\n300|0|0|44850\n".getBytes(
                StandardCharsets.US_ASCII));

        byte[] bytes = stream.toByteArray();
        try (ScanResultReader reader = new ScanResultReader(inPieces(bytes, columns))) {
            assertEquals(columns, reader.columns());
            int i = 0;
            for (ScanRecord r : reader) {
                assertEquals(lines.get(i), r.line());
                assertEquals(i, r.size());
                assertArrayEquals(paths.get(i), r.pathBytes(), "record " + i);
                i++;
            }
            assertEquals(300, i);
            assertEquals(new ScanTotals(300, 0, 0, 44850), reader.totals());
        }
    }

    @Test
    void readErrorIsReportedWithItsTextEveryTimeAndThroughTheIterator() throws Exception {
        byte[] start = (HEADER + "path\n32768|0644|0|0|1|1|2|3|4|||a\n").getBytes(
                StandardCharsets.US_ASCII);
        InputStream failing = new InputStream() {
            @Override
            public int read() throws IOException {
                throw new IOException("Input/output error");
            }
        };
        ScanResultReader reader = new ScanResultReader(
                new SequenceInputStream(new ByteArrayInputStream(start), failing));
        // The record that the error interrupts is never returned half read.
        IOException first = assertThrows(IOException.class, reader::next);
        assertEquals("read error: Input/output error", first.getMessage());
        assertSame(first, assertThrows(IOException.class, reader::next));
        Iterator<ScanRecord> records = reader.iterator();
        assertSame(first, assertThrows(UncheckedIOException.class, records::hasNext).getCause());
        assertThrows(IllegalStateException.class, reader::totals);
    }

    @Test
    void fillMapStoresFilesAndDirectoriesAsGetFileInfoWould() throws Exception {
        String stream = HEADER + "path\n"
                + "16384|1777|4294967295|7|4294967295|18446744073709551615|2|3|4096|||d\n"
                + "32768|4751|0|0|1|1|1700000000|1|18446744073709551615|||d/f\n"
                + "40960|0777|0|0|1|1|1|1|1|||d/link\n"
                + "0|||||||||13|Permission denied|d/secret\n"
                + "@files|dir|other|bytes\n1|1|1|18446744073709551615\n";
        PathToFileInfoMap map = new PathToFileInfoMap();
        ScanTotals totals;
        try (ScanResultReader reader = new ScanResultReader(
                new ByteArrayInputStream(stream.getBytes(StandardCharsets.US_ASCII)))) {
            totals = reader.fillMap(map);
            assertNull(reader.next());
        }
        assertEquals("1|1|1|18446744073709551615", totals.toString());
        assertEquals(List.of(md5Hex("d".getBytes(StandardCharsets.US_ASCII)),
                md5Hex("d/f".getBytes(StandardCharsets.US_ASCII))), new ArrayList<>(map.keys()));
        FileInfo dir = (FileInfo) map.get(md5Hex("d".getBytes(StandardCharsets.US_ASCII)));
        assertEquals("FileInfo[type=0x4000 rights=777 owner=4294967295 group=7 links=-1"
                + " atime=-1000 mtime=2000 ctime=3000 size=4096]", dir.toString());
        FileInfo file = (FileInfo) map.get(md5Hex("d/f".getBytes(StandardCharsets.US_ASCII)));
        assertEquals("FileInfo[type=0x8000 rights=751 owner=0 group=0 links=1"
                + " atime=1000 mtime=1700000000000 ctime=1000 size=-1]", file.toString());
    }
}

package com.brindlemoor.common.util.fileinfo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every stream of the shared corpus (the folder that the system property treescan.streams
 * names) read into the dump that the corpus's NAME.expected holds, byte for byte: the same
 * cases and texts that the C++ reader must produce.
 */
class StreamCorpusTest {
    static List<String> cases() throws IOException {
        try (Stream<Path> files = Files.list(corpus())) {
            List<String> names = files.map(p -> p.getFileName().toString())
                    .filter(n -> n.endsWith(".stream"))
                    .map(n -> n.substring(0, n.length() - ".stream".length()))
                    .sorted()
                    .collect(Collectors.toList());
            assertFalse(names.isEmpty(), "no cases in " + corpus());
            return names;
        }
    }

    private static Path corpus() {
        String folder = System.getProperty("treescan.streams");
        if (folder == null) throw new IllegalStateException("treescan.streams is not set");
        return Path.of(folder);
    }

    @ParameterizedTest
    @MethodSource("cases")
    void readsAsItsDump(String name) throws IOException {
        String expected = Files.readString(corpus().resolve(name + ".expected"),
                StandardCharsets.US_ASCII);
        try (InputStream in = Files.newInputStream(corpus().resolve(name + ".stream"))) {
            assertEquals(expected, dump(in));
        }
    }

    /** What the corpus expects of a stream, one line per item. */
    static String dump(InputStream in) throws IOException {
        StringBuilder out = new StringBuilder();
        try (ScanResultReader reader = new ScanResultReader(in)) {
            try {
                int columns = reader.columns();
                out.append("columns ").append(columns).append('\n');
                for (ScanRecord r = reader.next(); r != null; r = reader.next()) {
                    out.append(r.isError() ? errorLine(r) : recordLine(r, columns)).append('\n');
                }
                ScanTotals t = reader.totals();
                out.append(String.format("T %s %s %s %s\n", Long.toUnsignedString(t.files()),
                        Long.toUnsignedString(t.dirs()), Long.toUnsignedString(t.other()),
                        Long.toUnsignedString(t.bytes())));
            } catch (IOException e) {
                out.append("X ").append(e.getMessage()).append('\n');
            }
        }
        return out.toString();
    }

    private static String recordLine(ScanRecord r, int columns) {
        return String.format("R %d %d %04o %d %d %d %d %d %d %s %s %s", r.line(), r.filetype(),
                r.rights(), r.owner(), r.group(), r.linkcount(), r.atime(), r.mtime(), r.ctime(),
                Long.toUnsignedString(r.size()), columns == 13 ? r.pathId() : "-",
                escaped(r.pathBytes()));
    }

    private static String errorLine(ScanRecord r) {
        String kind = r.isListingFailure() ? "L" : r.isLeftOut() ? "O" : "E";
        return String.format("%s %d %d %s %s", kind, r.line(),
                r.errorNumber(),
                escaped(r.errorTextBytes()), escaped(r.pathBytes()));
    }

    /** Bytes outside 0x21-0x7e, and '\', as \xHH. */
    static String escaped(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) {
            if (b >= 0x21 && b <= 0x7e && b != '\\') {
                text.append((char) b);
            } else {
                text.append(String.format("\\x%02x", b & 0xff));
            }
        }
        return text.toString();
    }
}

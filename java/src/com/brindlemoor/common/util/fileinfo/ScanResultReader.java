package com.brindlemoor.common.util.fileinfo;

import java.io.Closeable;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Iterator;
import java.util.List;
import java.util.NoSuchElementException;
import java.util.Objects;

/**
 * Reads a scan result stream, the output of treescan, one record at a time in a fixed amount of
 * memory, whatever the stream's length.
 *
 * <p>Everything is checked: the header block, every record and error line, every pathid against
 * the MD5 of its path, and the trailer's totals against the records read. A path may hold '|'
 * and line breaks; a record that spans several lines is put back together (by its pathid in the
 * 13-column layout; in the 12-column layout, and for error lines, a line that cannot start a
 * record continues the path before it). Damage is reported as an {@link IOException} whose
 * message says where and what, for example "line 7: pathid does not match the path"; a failed
 * read of the underlying stream as "read error: " and the stream's message. After a failure
 * every further read reports the same failure.
 *
 * <pre>{@code
 * try (ScanResultReader reader = new ScanResultReader(Files.newInputStream(scan))) {
 *     for (ScanRecord record : reader) {          // UncheckedIOException on damage
 *         System.out.println(record.pathId() + " " + record.path());
 *     }
 *     System.out.println(reader.totals());
 * }
 * }</pre>
 *
 * <p>Not synchronized: read a stream from one thread at a time. The records are immutable.
 */
public final class ScanResultReader implements Closeable, Iterable<ScanRecord> {
    private static final int NO_LINE = -1;
    private static final byte[] EMPTY = new byte[0];
    private static final String LONG_COLUMNS =
            "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|pathid|path";
    private static final String SHORT_COLUMNS =
            "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|path";

    /** What a body line longer than the declared limit may be: nothing (it continues a record). */
    private static final int REFUSED = 0;
    /** An error line of its own. */
    private static final int ERROR_LINE = 1;
    /** An error line, or the continuation of an error line's path. */
    private static final int ERROR_OR_CONTINUED = 2;

    private final InputStream in;
    private final LineSource source;
    private final PathDigest digest = new PathDigest();
    private LineSyntax syntax;
    private int columns;
    private int maxLineLength;
    /** The record being read, and the line read after it to see whether it continues it. */
    private ParsedLine current = new ParsedLine();
    private ParsedLine lookahead = new ParsedLine();
    /** A long line's fields, read to tell whether it may be long. */
    private final ParsedLine longLine = new ParsedLine();
    /** The record read last: a listing failure follows its directory's record or its contents. */
    private ScanRecord previous;
    /** Kind of the last line read when it was read ahead and still waits to be handled. */
    private int pendingKind = NO_LINE;
    private long files;
    private long dirs;
    private long other;
    private long bytes;
    private ScanTotals totals;
    private IOException failure;
    private boolean closed;

    /** A reader of in, which it closes when it is closed. Nothing is read before it is asked. */
    public ScanResultReader(InputStream in) {
        this.in = Objects.requireNonNull(in, "in");
        this.source = new LineSource(in);
    }

    /** 12, or 13 when the stream carries pathids; reads the header block if not yet read. */
    public int columns() throws IOException {
        ensureHeader();
        return columns;
    }

    /**
     * The next record line or error line, or null once the trailer is read and its totals agree
     * with the records.
     *
     * @throws IOException the stream is damaged or cannot be read
     */
    public ScanRecord next() throws IOException {
        ensureHeader();
        if (totals != null) return null;
        try {
            return readRecord();
        } catch (IOException e) {
            failure = e;
            throw e;
        }
    }

    /** The trailer's totals, which equal the records'. */
    public ScanTotals totals() {
        if (totals == null) {
            throw new IllegalStateException("the stream has not been read to its end");
        }
        return totals;
    }

    /**
     * Reads the rest of the stream and stores each regular file and directory in map, keyed by
     * its pathid, with the values the native getFileInfo stores for the same object (see
     * {@link ScanRecord#toFileInfo()}). Error lines and other types are left out.
     *
     * <p>Directories left out on purpose (treescan -x, -E, -X) are not failures: the map holds
     * what the scan was asked to hold, and {@link ScanRecord#isLeftOut()} names them to a
     * caller that reads the records itself.
     *
     * <p>A scan written with treescan -e says which directories it could not list whole. When
     * the stream holds any such listing failure, the map is filled all the same, with everything
     * the stream holds, and then {@link IncompleteListingException} is thrown: it names each
     * directory and carries the totals, so that no caller takes the partial map for a whole one.
     * (getFileInfo does the same for one directory: it stores what it read, then throws.)
     *
     * @return the totals of the whole stream
     * @throws IncompleteListingException the map is filled, but directories were not listed whole
     * @throws IOException the stream is damaged or cannot be read; what was stored stays
     */
    public ScanTotals fillMap(PathToFileInfoMap map) throws IOException {
        Objects.requireNonNull(map, "map");
        List<ScanRecord> failures = new ArrayList<>();
        for (ScanRecord record = next(); record != null; record = next()) {
            int type = record.filetype();
            if (type == FileInfo.TYPE_REGULAR_FILE || type == FileInfo.TYPE_DIRECTORY) {
                map.putWithKey(record.pathId(), record.toFileInfo());
            } else if (record.isListingFailure()) {
                failures.add(record);
            }
        }
        if (!failures.isEmpty()) throw new IncompleteListingException(failures, totals);
        return totals;
    }

    /**
     * The records not yet read. The iterator throws {@link UncheckedIOException} around the
     * {@link IOException} that {@link #next()} would throw.
     */
    @Override
    public Iterator<ScanRecord> iterator() {
        return new Iterator<>() {
            private ScanRecord ahead;

            @Override
            public boolean hasNext() {
                if (ahead == null) {
                    try {
                        ahead = ScanResultReader.this.next();
                    } catch (IOException e) {
                        throw new UncheckedIOException(e);
                    }
                }
                return ahead != null;
            }

            @Override
            public ScanRecord next() {
                if (!hasNext()) throw new NoSuchElementException();
                ScanRecord record = ahead;
                ahead = null;
                return record;
            }
        };
    }

    /** Closes the stream read. */
    @Override
    public void close() throws IOException {
        closed = true;
        in.close();
    }

    /** Reads the header block once, or reports its failure again. */
    private void ensureHeader() throws IOException {
        if (closed) throw new IllegalStateException("reader closed");
        if (failure != null) throw failure;
        if (columns != 0) return;
        try {
            readHeader();
        } catch (IOException e) {
            failure = e;
            throw e;
        }
    }

    /** Reads lines 1 to 4 and sets the limit and layout they declare. */
    private void readHeader() throws IOException {
        if (!(readHeaderLine() && lineEquals("@BaScanResult"))) {
            throw damage(1, "not a scan result stream (expected @BaScanResult)");
        }
        if (!(readHeaderLine() && lineEquals("@Version 1.0"))) {
            throw damage(2, "unsupported version (expected @Version 1.0)");
        }
        maxLineLength = readMaxLineLength();
        boolean whole = readHeaderLine();
        if (whole && lineEquals(LONG_COLUMNS)) {
            columns = 13;
        } else if (whole && lineEquals(SHORT_COLUMNS)) {
            columns = 12;
        } else {
            throw damage(4, "bad column header (expected the 12- or 13-column layout)");
        }
        // The header block is read with the largest limit; N holds from the body on, for every
        // line but error lines.
        source.setMaxLength(LineSource.LONGEST_ERROR_LINE);
        syntax = new LineSyntax(columns);
    }

    /** Reads the next header line; false when it is longer than any header line may be. */
    private boolean readHeaderLine() throws IOException {
        source.markNextLine();
        int status = source.next();
        if (status == LineSource.END) {
            throw damage(source.linesRead() + 1, "truncated: the stream ends inside its header");
        }
        if (status == LineSource.PARTIAL) throw lineFailure(status);
        return status == LineSource.LINE;
    }

    /** Reads line 3, "@MaximumLineLength N", and returns N. */
    private int readMaxLineLength() throws IOException {
        int value = readHeaderLine() ? decimalAfter("@MaximumLineLength ") : -1;
        if (value < 256 || value > LineSource.LONGEST_DECLARED) {
            throw damage(3, "bad maximum line length (expected @MaximumLineLength and a number"
                    + " from 256 to 65536)");
        }
        return value;
    }

    /**
     * The decimal of one to five digits, no leading zero, that follows prefix up to the end of
     * the last line read; -1 when the line is not so.
     */
    private int decimalAfter(String prefix) {
        byte[] b = source.buffer();
        int start = source.lineStart() + prefix.length();
        int end = source.lineEnd();
        if (end <= start || end - start > 5 || (b[start] == '0' && end - start > 1)) return -1;
        for (int i = 0; i < prefix.length(); i++) {
            if (b[source.lineStart() + i] != prefix.charAt(i)) return -1;
        }
        int value = 0;
        for (int i = start; i < end; i++) {
            if (b[i] < '0' || b[i] > '9') return -1;
            value = value * 10 + b[i] - '0';
        }
        return value;
    }

    /** Whether the last line read is exactly text. */
    private boolean lineEquals(String text) {
        int start = source.lineStart();
        if (source.lineEnd() - start != text.length()) return false;
        byte[] b = source.buffer();
        for (int i = 0; i < text.length(); i++) {
            if (b[start + i] != text.charAt(i)) return false;
        }
        return true;
    }

    /** Reads one record, or the trailer and its totals (then null). */
    private ScanRecord readRecord() throws IOException {
        int kind = pendingKind;
        if (kind != NO_LINE) {
            pendingKind = NO_LINE;
            ParsedLine swap = current;
            current = lookahead;
            lookahead = swap;
            source.markLastLine();
        } else {
            source.markNextLine();
            if (nextBodyLine(ERROR_LINE) == LineSource.END) throw lineFailure(LineSource.END);
            kind = syntax.classify(source.buffer(), source.lineStart(), source.lineEnd(), current);
        }
        long line = source.linesRead();
        if (kind == LineSyntax.TRAILER) {
            readTotals();
            return null;
        }
        if (kind == LineSyntax.BAD) {
            throw damage(line, "record line does not parse (" + current.failure + ")");
        }
        int end = kind == LineSyntax.RECORD && columns == 13
                ? joinUntilPathIdMatches(line) : joinContinuations(line, kind);
        // A path may start with a line break, leaving its first line empty, but a record always
        // names an object: an empty path is a missing column.
        if (kind == LineSyntax.RECORD && end == current.pathStart) {
            throw damage(line, "record line does not parse (too few columns)");
        }
        return newRecord(kind, line, end);
    }

    /**
     * Joins lines to a 13-column record line until the MD5 of its path equals its pathid; the
     * end of the record, counted from its start. Each joined line is digested once.
     */
    private int joinUntilPathIdMatches(long line) throws IOException {
        int end = source.lineEnd() - source.mark();
        int pathLength = end - current.pathStart;
        if (digest.matches(source.buffer(), source.mark() + current.pathStart, pathLength,
                source.mark() + current.pathIdStart)) {
            return end;
        }
        digest.start(source.buffer(), source.mark() + current.pathStart, pathLength);
        do {
            if (nextBodyLine(REFUSED) == LineSource.END) {
                throw damage(line, "pathid does not match the path");
            }
            int joined = source.lineEnd() - source.mark();
            if (joined > maxLineLength) throw damage(line, "pathid does not match the path");
            // The line feed that ended the text so far, then the new line.
            digest.append(source.buffer(), source.mark() + end, joined - end);
            end = joined;
        } while (!digest.runningMatches(source.buffer(), source.mark() + current.pathIdStart));
        return end;
    }

    /**
     * Joins the lines that cannot start a record to a record that carries no pathid, reading
     * the first line that can; the end of the record, counted from its start. The end of the
     * stream ends the record too, and is reported at the next read.
     */
    private int joinContinuations(long line, int recordKind) throws IOException {
        boolean errorLine = recordKind == LineSyntax.ERROR;
        int most = errorLine ? LineSource.LONGEST_ERROR_LINE : maxLineLength;
        int end = source.lineEnd() - source.mark();
        while (true) {
            if (nextBodyLine(errorLine ? ERROR_OR_CONTINUED : ERROR_LINE) == LineSource.END) {
                return end;
            }
            int kind = syntax.classify(source.buffer(), source.lineStart(), source.lineEnd(),
                    lookahead);
            if (kind != LineSyntax.BAD) {
                pendingKind = kind;
                return end;
            }
            end = source.lineEnd() - source.mark();
            if (end > most) throw damage(line, tooLong(most));
        }
    }

    /** The record that starts at the mark and ends at end, counted into the totals. */
    private ScanRecord newRecord(int kind, long line, int end) {
        ScanRecord record = makeRecord(kind, line, end);
        previous = record;
        return record;
    }

    private ScanRecord makeRecord(int kind, long line, int end) {
        byte[] b = source.buffer();
        int base = source.mark();
        int pathStart = base + current.pathStart;
        if (kind == LineSyntax.ERROR) {
            byte[] text = Arrays.copyOfRange(b, base + current.errorStart, base + current.errorEnd);
            int directory = ScanRecord.listedDirectoryLength(b, pathStart, base + end, previous);
            if (directory > 0) {
                // No error: the scan did not enter the directory on purpose.
                ScanRecord.Kind directoryKind = current.errorNumber == 0
                        ? ScanRecord.Kind.LEFT_OUT : ScanRecord.Kind.LISTING_FAILURE;
                return new ScanRecord(line, current, text, null, b, pathStart,
                        pathStart + directory, directoryKind);
            }
            return new ScanRecord(line, current, text, null, b, pathStart, base + end,
                    ScanRecord.Kind.ERROR);
        }
        count(current.filetype, current.numbers[8]);
        String pathId = columns == 13
                ? new String(b, base + current.pathIdStart, 32, StandardCharsets.ISO_8859_1)
                : null;
        return new ScanRecord(line, current, EMPTY, pathId, b, pathStart, base + end,
                ScanRecord.Kind.OBJECT);
    }

    private void count(int filetype, long size) {
        if (filetype == FileInfo.TYPE_REGULAR_FILE) {
            files++;
            bytes += size;
        } else if (filetype == FileInfo.TYPE_DIRECTORY) {
            dirs++;
        } else {
            other++;
        }
    }

    /** Reads the totals line after the trailer line and checks that the stream ends there. */
    private void readTotals() throws IOException {
        if (nextBodyLine(REFUSED) == LineSource.END) throw lineFailure(LineSource.END);
        long line = source.linesRead();
        long[] trailer = new long[4];
        if (!syntax.parseTotals(source.buffer(), source.lineStart(), source.lineEnd(), trailer)) {
            throw damage(line, "bad totals line (expected four numbers)");
        }
        ScanTotals written = new ScanTotals(trailer[0], trailer[1], trailer[2], trailer[3]);
        ScanTotals counted = new ScanTotals(files, dirs, other, bytes);
        if (!written.equals(counted)) {
            throw damage(line, "totals do not match the records read (trailer " + written
                    + ", records " + counted + ")");
        }
        source.markNextLine();
        if (!source.atEnd()) throw damage(line + 1, "data after the trailer");
        totals = counted;
    }

    /**
     * Reads the next line of the body: LINE, or END where a line would start. A line that
     * cannot be read whole, or is longer than the declared limit where allowed does not let it
     * be, is thrown as the damage it is.
     */
    private int nextBodyLine(int allowed) throws IOException {
        int status = source.next();
        boolean tooLongHere = source.lineEnd() - source.lineStart() > maxLineLength
                && !mayBeLong(allowed);
        switch (status) {
            case LineSource.LINE:
                if (tooLongHere) throw damage(source.linesRead(), tooLong(maxLineLength));
                return status;
            case LineSource.END:
                return status;
            case LineSource.PARTIAL:
                if (tooLongHere) throw damage(source.linesRead() + 1, tooLong(maxLineLength));
                throw lineFailure(status);
            default:
                throw damage(source.linesRead() + 1,
                        tooLong(tooLongHere ? maxLineLength : LineSource.LONGEST_ERROR_LINE));
        }
    }

    /**
     * Whether the line just read (or the part of it read so far), longer than the declared
     * limit, may be that long where allowed says: it is an error line, or continues one.
     */
    private boolean mayBeLong(int allowed) {
        if (allowed == REFUSED) return false;
        int kind = syntax.classify(source.buffer(), source.lineStart(), source.lineEnd(), longLine);
        return kind == LineSyntax.ERROR || (allowed == ERROR_OR_CONTINUED && kind == LineSyntax.BAD);
    }

    /** Why the line after the last one read could not be read whole: END or PARTIAL. */
    private IOException lineFailure(int status) {
        long line = source.linesRead() + 1;
        if (status == LineSource.END) {
            return damage(line, "truncated: the stream ends without its trailer");
        }
        return damage(line, "truncated: the last line has no line end");
    }

    private static String tooLong(int limit) {
        return "line longer than the maximum line length (" + limit + ")";
    }

    private static IOException damage(long line, String what) {
        return new IOException("line " + line + ": " + what);
    }
}

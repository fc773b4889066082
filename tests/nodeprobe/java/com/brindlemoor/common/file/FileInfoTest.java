package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.brindlemoor.common.util.ResourceInfo;
import com.brindlemoor.common.util.fileinfo.FileInfo;
import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class FileInfoTest {
    @TempDir Path dir;

    static PathToFileInfoMap getFileInfo(String path) throws IOException {
        PathToFileInfoMap map = new PathToFileInfoMap();
        NodeProbeEx.getFileInfo(path, map);
        return map;
    }

    /** Checks every field against what the JDK reads for the object itself. */
    static void assertDescribes(Path path, ResourceInfo resource) throws IOException {
        FileInfo info = assertInstanceOf(FileInfo.class, resource);
        Map<String, Object> attributes = TestFiles.unixAttributes(path);
        int mode = (Integer) attributes.get("mode");
        assertEquals(mode & 0xF000, info.getFileType(), "type of " + path);
        assertEquals(((mode >> 6) & 7) * 100 + ((mode >> 3) & 7) * 10 + (mode & 7),
                info.getRights(), "rights of " + path);
        assertEquals(Integer.toUnsignedLong((Integer) attributes.get("uid")), info.getOwner());
        assertEquals(Integer.toUnsignedLong((Integer) attributes.get("gid")), info.getGroup());
        assertEquals((Integer) attributes.get("nlink"), info.getLinkCount());
        assertEquals(TestFiles.wholeSecondsInMillis(attributes.get("lastAccessTime")),
                info.getATime());
        assertEquals(TestFiles.wholeSecondsInMillis(attributes.get("lastModifiedTime")),
                info.getMTime());
        assertEquals(TestFiles.wholeSecondsInMillis(attributes.get("ctime")), info.getCTime());
        assertEquals((Long) attributes.get("size"), info.getSize());
    }

    /** Keys and descriptions expected for these paths, spelt exactly as given. */
    static void assertListing(PathToFileInfoMap map, Map<String, Path> expected)
            throws IOException {
        Map<String, Path> byKey = new HashMap<>();
        expected.forEach((text, path) -> byKey.put(TestFiles.md5Hex(text), path));
        assertEquals(byKey.keySet(), map.keys());
        for (Map.Entry<String, Path> e : byKey.entrySet()) {
            assertDescribes(e.getValue(), map.get(e.getKey()));
        }
    }

    @Test
    void nullPathIsRefusedWithItsOwnText() {
        PathToFileInfoMap map = new PathToFileInfoMap();
        IOException e = assertThrows(IOException.class, () -> NodeProbeEx.getFileInfo(null, map));
        assertEquals("No file to ls!", e.getMessage());
        assertTrue(map.isEmpty());
    }

    @Test
    void nullMapIsRefusedBeforeAnythingIsRead() {
        NullPointerException e = assertThrows(NullPointerException.class,
                () -> NodeProbeEx.getFileInfo(dir.toString(), null));
        assertEquals("No map to fill", e.getMessage());
    }

    @Test
    void missingPathGivesPrefixedSystemText() {
        Path missing = dir.resolve("missing");
        PathToFileInfoMap map = new PathToFileInfoMap();
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.getFileInfo(missing.toString(), map));
        assertEquals("Error during ls: " + TestFiles.openErrorText(missing), e.getMessage());
        assertTrue(map.isEmpty());
    }

    @Test
    void regularFileGivesOneEntryKeyedByItsPath() throws Exception {
        Path file = Files.write(dir.resolve("f"), new byte[1234]);
        Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rwxr-x--x"));
        Files.createLink(dir.resolve("second-name"), file);
        PathToFileInfoMap map = getFileInfo(file.toString());
        assertListing(map, Map.of(file.toString(), file));
        FileInfo info = (FileInfo) map.get(TestFiles.md5Hex(file.toString()));
        assertEquals(751, info.getRights());
        assertEquals(2, info.getLinkCount());
        assertEquals(1234, info.getSize());
        assertTrue(info.isRegularFile());
    }

    @Test
    void keyIsOverThePathExactlyAsPassed() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        String roundabout = dir + "/./f";
        assertListing(getFileInfo(roundabout), Map.of(roundabout, file));
    }

    @Test
    void specialDigitIsDroppedFromRights() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        TestFiles.run("chmod", "6750", file.toString());
        FileInfo info = (FileInfo) getFileInfo(file.toString()).get(
                TestFiles.md5Hex(file.toString()));
        assertEquals(750, info.getRights());
    }

    @Test
    void directoryGivesItsFilesAndSubdirectoriesButNotItselfNorTheirContent() throws Exception {
        Path file = Files.write(dir.resolve("file"), new byte[10]);
        Path hidden = Files.createFile(dir.resolve(".hidden"));
        Path dots = Files.createFile(dir.resolve("..."));
        Path sub = Files.createDirectory(dir.resolve("sub"));
        Files.createFile(sub.resolve("inner"));
        Files.createSymbolicLink(dir.resolve("link-to-file"), file);
        Files.createSymbolicLink(dir.resolve("link-to-dir"), sub);
        TestFiles.fifo(dir.resolve("fifo"));
        String base = dir.toString();
        assertListing(getFileInfo(base), Map.of(
                base + "/file", file,
                base + "/.hidden", hidden,
                base + "/...", dots,
                base + "/sub", sub));
    }

    @Test
    void linkFifoAndFileGiveOneEntry() throws Exception {
        Path file = Files.createFile(dir.resolve("file"));
        Files.createSymbolicLink(dir.resolve("link"), file);
        TestFiles.fifo(dir.resolve("fifo"));
        PathToFileInfoMap map = getFileInfo(dir.toString());
        assertEquals(1, map.size());
        assertListing(map, Map.of(dir + "/file", file));
    }

    @Test
    void trailingSlashGivesDoubleSlashKeys() throws Exception {
        Path file = Files.createFile(dir.resolve("x"));
        String withSlash = dir + "/";
        assertListing(getFileInfo(withSlash), Map.of(dir + "//x", file));
    }

    @Test
    void emptyDirectoryGivesNothing() throws Exception {
        Path empty = Files.createDirectory(dir.resolve("empty"));
        assertTrue(getFileInfo(empty.toString()).isEmpty());
    }

    @Test
    void symbolicLinkPathIsDescribedItselfEvenWhenItPointsToADirectory() throws Exception {
        Path sub = Files.createDirectory(dir.resolve("sub"));
        Files.createFile(sub.resolve("inner"));
        Path link = Files.createSymbolicLink(dir.resolve("link"), sub);
        PathToFileInfoMap map = getFileInfo(link.toString());
        assertListing(map, Map.of(link.toString(), link));
        FileInfo info = (FileInfo) map.get(TestFiles.md5Hex(link.toString()));
        assertTrue(info.isSymbolicLink());
        assertFalse(info.isDirectory());
    }

    @Test
    void fifoPathIsDescribed() throws Exception {
        Path fifo = TestFiles.fifo(dir.resolve("fifo"));
        assertListing(getFileInfo(fifo.toString()), Map.of(fifo.toString(), fifo));
    }

    @Test
    void timesAfter2038ArriveInMillisecondsExactly() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        long seconds2100 = 4102444800L;
        // The 32-bit JDK cuts times it sets to 32 bits, so the system's tools set them.
        TestFiles.run("touch", "-m", "-d", "@" + seconds2100 + ".999", file.toString());
        TestFiles.run("touch", "-a", "-d", "@" + (seconds2100 + 7), file.toString());
        assertEquals(seconds2100 * 1000 + 999, Files.getLastModifiedTime(file).toMillis());
        FileInfo info = (FileInfo) getFileInfo(dir.toString()).get(TestFiles.md5Hex(dir + "/f"));
        assertEquals(seconds2100 * 1000, info.getMTime());
        assertEquals((seconds2100 + 7) * 1000, info.getATime());
        assertDescribes(file, info);
    }

    @Test
    void sizeAbove4GiBArrivesExactly() throws Exception {
        Path file = dir.resolve("sparse");
        long size = (5L << 30) + 3;
        try (RandomAccessFile raf = new RandomAccessFile(file.toFile(), "rw")) {
            raf.setLength(size);
        }
        FileInfo info = (FileInfo) getFileInfo(file.toString()).get(
                TestFiles.md5Hex(file.toString()));
        assertEquals(size, info.getSize());
    }

    @Test
    @Tag("root")
    void idsAboveTheSignedRangeArriveUnsigned() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        TestFiles.run("chown", "3000000000:4000000000", file.toString());
        FileInfo info = (FileInfo) getFileInfo(file.toString()).get(
                TestFiles.md5Hex(file.toString()));
        assertEquals(3000000000L, info.getOwner());
        assertEquals(4000000000L, info.getGroup());
    }

    @Test
    void entryWhosePathWouldBeTooLongStopsTheListingAndIsNeverCutShort() throws Exception {
        // A chain of links to "." makes a directory path near the system's limit that still
        // resolves, so that adding an entry's name goes past it.
        String loopName = "l".repeat(250);
        Files.createSymbolicLink(dir.resolve(loopName), Path.of("."));
        StringBuilder longDir = new StringBuilder(dir.toString());
        while (longDir.length() < 3900) {
            longDir.append('/').append(loopName);
        }
        // Ending in a link, the path itself would be described rather than listed.
        longDir.append("/.");
        String longName = "n".repeat(240);
        Files.createFile(dir.resolve(longName));
        assertTrue(longDir.length() + 1 + longName.length() > 4095);

        PathToFileInfoMap map = new PathToFileInfoMap();
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.getFileInfo(longDir.toString(), map));
        assertEquals("Error during opendir: File name too long", e.getMessage());
        // Every entry's path is too long, the link's included: none may appear under any key.
        assertTrue(map.isEmpty(), map.keys().toString());
    }

    /** Names of dir's entries in the order the system lists them. */
    static List<String> listingOrder(Path dir) throws IOException {
        List<String> names = new ArrayList<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir)) {
            entries.forEach(entry -> names.add(entry.getFileName().toString()));
        }
        return names;
    }

    @Test
    void entriesArriveInTheSystemsOrder() throws Exception {
        for (int i = 0; i < 300; i++) {
            Path entry = dir.resolve(String.format("e%03d", i));
            if (i % 7 == 0) Files.createDirectory(entry); else Files.createFile(entry);
        }
        List<String> expected = new ArrayList<>();
        for (String name : listingOrder(dir)) {
            expected.add(TestFiles.md5Hex(dir + "/" + name));
        }
        assertEquals(expected, new ArrayList<>(getFileInfo(dir.toString()).keys()));
    }

    @Test
    void entryWhosePathIsTooLongStopsTheListingAfterEveryEntryBeforeIt() throws Exception {
        // Links to "." inside a/ and a final ".." give a path of exactly 4,000 characters that
        // names dir itself: an entry name of up to 94 characters still fits the system's 4,095.
        Path a = Files.createDirectory(dir.resolve("a"));
        String segment = "d".repeat(250);
        Files.createSymbolicLink(a.resolve(segment), Path.of("."));
        StringBuilder longDir = new StringBuilder(a.toString());
        int target = 4000 - "/..".length();
        while (target - longDir.length() > segment.length() + 2) {
            longDir.append('/').append(segment);
        }
        String last = "e".repeat(target - longDir.length() - 1);
        Files.createSymbolicLink(a.resolve(last), Path.of("."));
        longDir.append('/').append(last).append("/..");
        assertEquals(4000, longDir.length());

        for (int i = 0; i < 200; i++) {
            Files.createFile(dir.resolve(String.format("s%03d", i)));
        }
        Files.createFile(dir.resolve("x".repeat(94)));
        // A name that cannot fit, placed well inside the listing where the system's order
        // allows, so that whole batches of entries come before and after it.
        for (char c = 'a'; c <= 'z'; c++) {
            Path candidate = Files.createFile(dir.resolve("n".repeat(249) + c));
            int at = listingOrder(dir).indexOf(candidate.getFileName().toString());
            if (at >= 40 && at <= 160) break;
            if (c != 'z') Files.delete(candidate);
        }

        List<String> listedBeforeFailure = new ArrayList<>();
        for (String name : listingOrder(dir)) {
            if (longDir.length() + 1 + name.length() > 4095) break;
            listedBeforeFailure.add(name);
        }
        List<String> expected = new ArrayList<>();
        listedBeforeFailure.forEach(name -> expected.add(TestFiles.md5Hex(longDir + "/" + name)));
        PathToFileInfoMap map = new PathToFileInfoMap();
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.getFileInfo(longDir.toString(), map));
        assertEquals("Error during opendir: File name too long", e.getMessage());
        assertEquals(expected.size(), map.size(), "entries listed before the failing one");
        assertEquals(expected, new ArrayList<>(map.keys()));
        for (String name : listedBeforeFailure) {
            assertDescribes(dir.resolve(name), map.get(TestFiles.md5Hex(longDir + "/" + name)));
        }
    }

    @Test
    void throwingMapStopsTheListing() throws Exception {
        for (int i = 0; i < 5; i++) {
            Files.createFile(dir.resolve("f" + i));
        }
        class Refusing extends PathToFileInfoMap {
            int calls;

            @Override
            public void putWithKey(String key, ResourceInfo info) {
                calls++;
                throw new UnsupportedOperationException("full");
            }
        }
        Refusing map = new Refusing();
        UnsupportedOperationException e = assertThrows(UnsupportedOperationException.class,
                () -> NodeProbeEx.getFileInfo(dir.toString(), map));
        assertEquals("full", e.getMessage());
        assertEquals(1, map.calls);
    }
}

package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.brindlemoor.common.util.ResourceInfo;
import com.brindlemoor.common.util.fileinfo.FileInfo;
import com.brindlemoor.common.util.fileinfo.IncompleteListingException;
import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import com.brindlemoor.common.util.fileinfo.ScanRecord;
import com.brindlemoor.common.util.fileinfo.ScanResultReader;
import com.brindlemoor.common.util.fileinfo.ScanTotals;
import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * What the real treescan writes, read back by ScanResultReader, agrees with what the native
 * getFileInfo reads of the same directory; and paths decode as the virtual machine decodes file
 * names. The system property treescan.binary names the treescan program.
 */
class ScanStreamCrossCheckTest {
    @TempDir Path dir;

    /** What treescan writes when run with args. */
    private static byte[] treescan(String... args) throws Exception {
        return treescanEndingWith(0, args);
    }

    /** What treescan writes when run with args, which must end with status. */
    private static byte[] treescanEndingWith(int status, String... args) throws Exception {
        List<String> command = new ArrayList<>(List.of(System.getProperty("treescan.binary")));
        command.addAll(List.of(args));
        Process process = new ProcessBuilder(command)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        byte[] stream = process.getInputStream().readAllBytes();
        assertEquals(status, process.waitFor(), String.join(" ", command));
        return stream;
    }

    /** Every value of a FileInfo but its access time, which reading the directory may change. */
    private static Map<String, String> withoutAccessTimes(PathToFileInfoMap map) {
        Map<String, String> described = new HashMap<>();
        for (Map.Entry<String, ResourceInfo> e : map) {
            FileInfo i = (FileInfo) e.getValue();
            described.put(e.getKey(), String.format("type %#x rights %d owner %d group %d links %d"
                    + " mtime %d ctime %d size %d", i.getFileType(), i.getRights(), i.getOwner(),
                    i.getGroup(), i.getLinkCount(), i.getMTime(), i.getCTime(), i.getSize()));
        }
        return described;
    }

    /** Makes a file whose name Java cannot spell, through printf's format in the shell. */
    private static void touchByShell(Path parent, String printfName) throws Exception {
        TestFiles.run("sh", "-c", "cd \"$1\" && touch \"$(printf '" + printfName + "')\"", "sh",
                parent.toString());
    }

    @Test
    void mapFromTheScanEqualsTheMapOfGetFileInfo() throws Exception {
        Files.write(dir.resolve("plain"), new byte[1234]);
        TestFiles.run("chmod", "4751", dir.resolve("plain").toString());
        Files.write(dir.resolve("with|bars|"), new byte[7]);
        Files.createFile(dir.resolve("two\nlines"));
        Files.createFile(dir.resolve("ends in a break\n"));
        Files.createFile(dir.resolve("\nstarts with a break"));
        // A name holding a line break and then a whole record line of its own.
        Files.createFile(dir.resolve("evil\n32768|0644|0|0|1|1|1|1|999|||"
                + "0123456789abcdef0123456789abcdef|x"));
        Files.createFile(dir.resolve("smile-\ud83d\ude00"));
        Files.createDirectory(dir.resolve("sub|dir\nwith a break"));
        touchByShell(dir, "bad-\\377\\376-utf8");
        Files.createSymbolicLink(dir.resolve("link"), dir.resolve("plain"));
        TestFiles.fifo(dir.resolve("fifo"));

        PathToFileInfoMap listed = new PathToFileInfoMap();
        NodeProbeEx.getFileInfo(dir.toString(), listed);
        PathToFileInfoMap scanned = new PathToFileInfoMap();
        ScanTotals totals;
        try (ScanResultReader reader = new ScanResultReader(
                new ByteArrayInputStream(treescan("-lg", dir.toString())))) {
            totals = reader.fillMap(scanned);
        }

        assertEquals(9, listed.size(), "the files and the directory in " + dir);
        assertEquals(new ScanTotals(8, 2, 0, 1234 + 7), totals);
        // The scan also describes the directory itself, which getFileInfo leaves out.
        String ownKey = TestFiles.md5Hex(dir.toString());
        assertTrue(scanned.get(ownKey).isDirectory());
        Map<String, String> fromScan = withoutAccessTimes(scanned);
        fromScan.remove(ownKey);
        assertEquals(withoutAccessTimes(listed), fromScan);
    }

    @Test
    void withoutPathIdsPathsDecodeAsFileNamesAndIdsAreTheKeysOfGetFileInfo() throws Exception {
        Files.createFile(dir.resolve("smile-\ud83d\ude00"));
        touchByShell(dir, "bad-\\377\\376-utf8");
        List<ScanRecord> records = new ArrayList<>();
        try (ScanResultReader reader = new ScanResultReader(
                new ByteArrayInputStream(treescan("-l", dir.toString())))) {
            assertEquals(12, reader.columns());
            reader.forEach(records::add);
        }

        Set<String> expectedPaths = new HashSet<>(List.of(dir.toString()));
        for (String name : new File(dir.toString()).list()) {
            expectedPaths.add(dir + "/" + name);
        }
        PathToFileInfoMap listed = new PathToFileInfoMap();
        NodeProbeEx.getFileInfo(dir.toString(), listed);
        Set<String> expectedIds = new HashSet<>(listed.keys());
        expectedIds.add(TestFiles.md5Hex(dir.toString()));
        Set<String> paths = new HashSet<>();
        Set<String> ids = new HashSet<>();
        for (ScanRecord r : records) {
            paths.add(r.path());
            ids.add(r.pathId());
        }
        assertEquals(expectedPaths, paths);
        assertEquals(expectedIds, ids);
        byte[] badName = (dir + "/bad-\u00ff\u00fe-utf8").getBytes(StandardCharsets.ISO_8859_1);
        assertTrue(records.stream().anyMatch(r -> Arrays.equals(badName, r.pathBytes())));
    }

    /**
     * A directory whose reads fail part way, served by the tests' own FUSE file system (the
     * system property treescan.testfs names it): getFileInfo keeps what it read and throws, and
     * a scan with -e filled into a map keeps the same and throws too.
     */
    @Test
    @Tag("root")
    void partialListingIsKeptAndThrownAlikeByTheScanAndByGetFileInfo() throws Exception {
        String server = System.getProperty("treescan.testfs", "");
        assumeTrue(!server.isEmpty(), "the test file system was not built (no libfuse3)");
        assumeTrue(Files.isWritable(Path.of("/dev/fuse")), "no usable /dev/fuse");
        Path backing = Files.createDirectory(dir.resolve("back"));
        for (int i = 0; i < 300; i++) {
            Files.write(backing.resolve("f" + i), new byte[i]);
        }
        Path mount = Files.createDirectory(dir.resolve("mnt"));
        Process fs = new ProcessBuilder(server, backing.toString(), mount.toString(), "-f",
                "--fail-readdir", "EIO:100:always:.").redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        try {
            for (int tries = 0; Files.getAttribute(mount, "unix:dev")
                    .equals(Files.getAttribute(dir, "unix:dev")); tries++) {
                assertTrue(tries < 500 && fs.isAlive(), "the test file system was not mounted");
                Thread.sleep(10);
            }
            PathToFileInfoMap listed = new PathToFileInfoMap();
            IOException thrown = assertThrows(IOException.class,
                    () -> NodeProbeEx.getFileInfo(mount.toString(), listed));
            assertEquals("Error during opendir: Input/output error", thrown.getMessage());

            PathToFileInfoMap scanned = new PathToFileInfoMap();
            try (ScanResultReader reader = new ScanResultReader(
                    new ByteArrayInputStream(treescanEndingWith(1, "-le", mount.toString())))) {
                IncompleteListingException incomplete = assertThrows(
                        IncompleteListingException.class, () -> reader.fillMap(scanned));
                assertEquals(1, incomplete.failures().size());
                ScanRecord failure = incomplete.failures().get(0);
                assertEquals(mount.toString(), failure.path());
                assertEquals(5, failure.errorNumber());
                assertEquals("directory not listed whole: " + mount + ": Input/output error",
                        incomplete.getMessage());
                // 100 entries were read, "." and ".." among them where the backing order has them.
                long files = incomplete.totals().files();
                assertTrue(files >= 98 && files <= 100, "files read: " + files);
                assertEquals(files, listed.size());
            }
            String ownKey = TestFiles.md5Hex(mount.toString());
            assertTrue(scanned.get(ownKey).isDirectory());
            Map<String, String> fromScan = withoutAccessTimes(scanned);
            fromScan.remove(ownKey);
            assertEquals(withoutAccessTimes(listed), fromScan);
        } finally {
            TestFiles.run("umount", "-l", mount.toString());
            fs.waitFor();
        }
    }
}

package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import java.io.IOException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Refusals by the system, which only a user without privileges meets. */
@Tag("unprivileged")
class UnprivilegedTest {
    @TempDir Path dir;
    Path closed;
    Path hidden;

    @BeforeAll
    static void notRoot() throws IOException {
        assertFalse(TestFiles.runningAsRoot(), "these cases only mean something without root");
    }

    /** A directory that may be read but not searched, so its entries cannot be reached. */
    @BeforeEach
    void closeADirectory() throws IOException {
        closed = Files.createDirectory(dir.resolve("closed"));
        hidden = Files.createFile(closed.resolve("a"));
        Files.createFile(closed.resolve("b"));
        Files.createDirectory(closed.resolve("c"));
        Files.setPosixFilePermissions(closed, PosixFilePermissions.fromString("r--r--r--"));
    }

    @AfterEach
    void reopen() throws IOException {
        Files.setPosixFilePermissions(closed, PosixFilePermissions.fromString("rwx------"));
    }

    private String refusal() {
        return TestFiles.openErrorText(hidden);
    }

    @Test
    void unreachableEntryStopsTheListingAndNothingIsReportedForIt() {
        PathToFileInfoMap map = new PathToFileInfoMap();
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.getFileInfo(closed.toString(), map));
        assertEquals("Error during opendir: " + refusal(), e.getMessage());
        // The first entry read already fails, so nothing at all may be in the map.
        assertTrue(map.isEmpty(), map.keys().toString());
    }

    @Test
    void unreadableDirectoryCannotBeOpened() throws Exception {
        Path sealed = Files.createDirectory(dir.resolve("sealed"));
        Files.createFile(sealed.resolve("x"));
        Files.setPosixFilePermissions(sealed, PosixFilePermissions.fromString("-wx------"));
        PathToFileInfoMap map = new PathToFileInfoMap();
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.getFileInfo(sealed.toString(), map));
        assertEquals("Error during opendir: " + refusal(), e.getMessage());
        assertTrue(map.isEmpty());
    }

    @Test
    void unreachablePathIsRefusedByEveryNative() {
        String path = hidden.toString();
        assertEquals(refusal(), assertThrows(IOException.class,
                () -> NodeProbeEx.chmod(path, 0, 7, 7, 7)).getMessage());
        assertEquals(refusal(), assertThrows(IOException.class,
                () -> NodeProbeEx.chown(path, -1, -1)).getMessage());
        assertEquals("Error during ls: " + refusal(), assertThrows(IOException.class,
                () -> NodeProbeEx.ls(path, new NodeAttributes())).getMessage());
        assertEquals("Error during ls: " + refusal(), assertThrows(IOException.class,
                () -> NodeProbeEx.getFileInfo(path, new PathToFileInfoMap())).getMessage());
    }

    @Test
    void givingAFileAwayIsNotPermitted() throws Exception {
        Path file = Files.createFile(dir.resolve("mine"));
        FileSystemException expected = assertThrows(FileSystemException.class,
                () -> Files.setAttribute(file, "unix:uid", 0));
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.chown(file.toString(), -1, 0));
        assertEquals(expected.getReason(), e.getMessage());
        assertEquals(TestFiles.uid(dir), TestFiles.uid(file));
    }

    @Test
    void changingBitsOfAnotherUsersFileIsNotPermitted() throws Exception {
        Path rootsFile = Path.of("/");
        int before = TestFiles.mode(rootsFile);
        FileSystemException expected = assertThrows(FileSystemException.class,
                () -> Files.setPosixFilePermissions(rootsFile,
                        PosixFilePermissions.fromString("rwxr-xr-x")));
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.chmod(rootsFile.toString(), 0, 7, 5, 5));
        assertEquals(expected.getReason(), e.getMessage());
        assertEquals(before, TestFiles.mode(rootsFile));
    }
}

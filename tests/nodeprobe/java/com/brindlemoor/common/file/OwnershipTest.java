package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class OwnershipTest {
    @TempDir Path dir;

    @Test
    void nullPathIsRefusedWithItsOwnText() {
        IOException e = assertThrows(IOException.class, () -> NodeProbeEx.chown(null, 1, 1));
        assertEquals("No file to chown", e.getMessage());
    }

    @Test
    void missingFileGivesTheSystemTextAlone() {
        Path missing = dir.resolve("missing");
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.chown(missing.toString(), -1, -1));
        assertEquals(TestFiles.openErrorText(missing), e.getMessage());
    }

    @Test
    @Tag("root")
    void groupComesBeforeOwner() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        NodeProbeEx.chown(file.toString(), 54321, 12345);
        assertEquals(12345, TestFiles.uid(file));
        assertEquals(54321, TestFiles.gid(file));
    }

    @Test
    @Tag("root")
    void minusOneLeavesThatIdAlone() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        NodeProbeEx.chown(file.toString(), 2222, 1111);
        NodeProbeEx.chown(file.toString(), -1, 3333);
        assertEquals(3333, TestFiles.uid(file));
        assertEquals(2222, TestFiles.gid(file));
        NodeProbeEx.chown(file.toString(), 4444, -1);
        assertEquals(3333, TestFiles.uid(file));
        assertEquals(4444, TestFiles.gid(file));
    }

    @Test
    @Tag("root")
    void idsAboveTheSignedRangePassBitForBit() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        NodeProbeEx.chown(file.toString(), (int) 4000000000L, (int) 3000000000L);
        assertEquals(3000000000L, Integer.toUnsignedLong(TestFiles.uid(file)));
        assertEquals(4000000000L, Integer.toUnsignedLong(TestFiles.gid(file)));
    }

    @Test
    @Tag("root")
    void symbolicLinkIsFollowed() throws Exception {
        Path target = Files.createFile(dir.resolve("target"));
        Path link = Files.createSymbolicLink(dir.resolve("link"), target);
        int linkOwnerBefore = TestFiles.uid(link);
        NodeProbeEx.chown(link.toString(), 7007, 7000);
        assertEquals(7000, TestFiles.uid(target));
        assertEquals(7007, TestFiles.gid(target));
        assertEquals(linkOwnerBefore, TestFiles.uid(link));
        assertNotEquals(7000, TestFiles.uid(link));
    }
}

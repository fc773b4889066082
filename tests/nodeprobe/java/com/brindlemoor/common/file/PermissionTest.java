package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class PermissionTest {
    @TempDir Path dir;

    private static int permissionBits(Path path) throws IOException {
        return TestFiles.mode(path) & 07777;
    }

    @Test
    void nullPathIsRefusedWithItsOwnText() {
        IOException e = assertThrows(IOException.class, () -> NodeProbeEx.chmod(null, 0, 7, 5, 5));
        assertEquals("No file to chmod", e.getMessage());
    }

    @Test
    void missingFileGivesTheSystemTextAlone() {
        Path missing = dir.resolve("missing");
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.chmod(missing.toString(), 0, 7, 5, 5));
        assertEquals(TestFiles.openErrorText(missing), e.getMessage());
    }

    @ParameterizedTest(name = "chmod({0}, {1}, {2}, {3}) gives {4}")
    @CsvSource({
        "0, 7, 5, 5, 0755",
        "4, 7, 5, 5, 0755", // the special digit is not applied
        "7, 6, 4, 0, 0640",
        "0, 0, 0, 0, 0000",
        "0, 8, 0, 0, 01000", // a digit above 7 carries into the next bits
        "0, 0, 8, 0, 00100",
        "0, 0, 0, 9, 00011",
        "0, 56, 0, 0, 07000",
    })
    void modeIsOwnerTimes64PlusGroupTimes8PlusOther(
            int special, int owner, int group, int other, String expectedOctal) throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        int expected = Integer.parseInt(expectedOctal, 8);
        // Start from bits the call must change, so that a call doing nothing cannot pass.
        NodeProbeEx.chmod(file.toString(), 0, 0, 0, expected == 0 ? 7 : 0);
        NodeProbeEx.chmod(file.toString(), special, owner, group, other);
        assertEquals(expected, permissionBits(file));
    }

    @Test
    void symbolicLinkIsFollowed() throws Exception {
        Path target = Files.createFile(dir.resolve("target"));
        Path link = Files.createSymbolicLink(dir.resolve("link"), target);
        NodeProbeEx.chmod(target.toString(), 0, 6, 0, 0);
        NodeProbeEx.chmod(link.toString(), 0, 7, 1, 1);
        assertEquals(0711, permissionBits(target));
        assertEquals(0777, permissionBits(link));
    }

    @Test
    void directoryBitsChange() throws Exception {
        Path sub = Files.createDirectory(dir.resolve("sub"));
        NodeProbeEx.chmod(sub.toString(), 0, 7, 0, 0);
        assertEquals(0700, permissionBits(sub));
        NodeProbeEx.chmod(sub.toString(), 0, 15, 7, 7);
        assertEquals(01777, permissionBits(sub));
    }
}

package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * File names beyond ASCII reach the system as their UTF-8 bytes, and keys are formed over those
 * same bytes, also for characters outside the Basic Multilingual Plane.
 */
class FileNameEncodingTest {
    @TempDir Path dir;

    @ParameterizedTest
    @ValueSource(strings = {"caf\u00e9", "\u65e5\u672c\u8a9e", "smile-\ud83d\ude00",
            "\ud83d\ude00\ud83c\udf89\ud801\udc37", "mixed-\u00e9-\ud83d\ude00-\u65e5.txt"})
    void everyNativeReachesTheFile(String name) throws Exception {
        Path sub = Files.createDirectory(dir.resolve("dir-" + name));
        Path file = Files.createFile(sub.resolve(name));
        String path = file.toString();

        NodeProbeEx.chmod(path, 0, 6, 0, 4);
        assertEquals(0604, TestFiles.mode(file) & 07777);

        int uid = TestFiles.uid(file);
        int gid = TestFiles.gid(file);
        NodeProbeEx.chown(path, gid, uid);

        NodeAttributes attributes = new NodeAttributes();
        NodeProbeEx.ls(path, attributes);
        assertEquals("0604", attributes.getPermissions());
        assertEquals(uid, attributes.getUserId());

        PathToFileInfoMap single = FileInfoTest.getFileInfo(path);
        FileInfoTest.assertListing(single, Map.of(path, file));

        PathToFileInfoMap listing = FileInfoTest.getFileInfo(sub.toString());
        FileInfoTest.assertListing(listing, Map.of(sub + "/" + name, file));
    }

    @Test
    void keyIsOverTheStandardUtf8Bytes() throws Exception {
        String name = "\ud83d\ude00";
        Path file = Files.createFile(dir.resolve(name));
        byte[] expectedBytes = (dir + "/" + name).getBytes(StandardCharsets.UTF_8);
        // Four bytes for the one character, not the six of two encoded surrogates.
        assertEquals(dir.toString().getBytes(StandardCharsets.UTF_8).length + 1 + 4,
                expectedBytes.length);
        PathToFileInfoMap map = FileInfoTest.getFileInfo(file.toString());
        assertEquals(java.util.Set.of(TestFiles.md5Hex(expectedBytes)), map.keys());
    }

    @Test
    void loneSurrogatePassesByteForByte() throws Exception {
        // Java cannot name such a file, so a shell makes one called by the three bytes that the
        // virtual machine hands out for an unpaired high surrogate.
        TestFiles.run("sh", "-c", "cd \"$1\" && touch \"$(printf 'x\\355\\240\\200')\"", "sh",
                dir.toString());
        NodeAttributes attributes = new NodeAttributes();
        NodeProbeEx.ls(dir + "/x\ud800", attributes);
        assertEquals(NodeAttributes.TYPE_REGULAR_FILE, attributes.getType());

        PathToFileInfoMap listing = FileInfoTest.getFileInfo(dir.toString());
        byte[] dirBytes = dir.toString().getBytes(StandardCharsets.UTF_8);
        byte[] entry = new byte[dirBytes.length + 5];
        System.arraycopy(dirBytes, 0, entry, 0, dirBytes.length);
        entry[dirBytes.length] = '/';
        entry[dirBytes.length + 1] = 'x';
        entry[dirBytes.length + 2] = (byte) 0xED;
        entry[dirBytes.length + 3] = (byte) 0xA0;
        entry[dirBytes.length + 4] = (byte) 0x80;
        assertEquals(java.util.Set.of(TestFiles.md5Hex(entry)), listing.keys());
    }
}

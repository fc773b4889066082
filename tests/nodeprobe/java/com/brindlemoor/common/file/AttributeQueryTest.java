package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class AttributeQueryTest {
    @TempDir Path dir;

    /** Remembers every call, to show what the library handed over and in which order. */
    static class RecordingAttributes extends NodeAttributes {
        final List<String> calls = new ArrayList<>();

        @Override
        public void setUserId(int userId) {
            calls.add("setUserId");
            super.setUserId(userId);
        }

        @Override
        public void setGroupId(int groupId) {
            calls.add("setGroupId");
            super.setGroupId(groupId);
        }

        @Override
        public void setPermissionsEx(String permissions, int type) {
            calls.add("setPermissionsEx");
            super.setPermissionsEx(permissions, type);
        }
    }

    private static RecordingAttributes ls(Path path) throws IOException {
        RecordingAttributes holder = new RecordingAttributes();
        NodeProbeEx.ls(path.toString(), holder);
        assertEquals(List.of("setUserId", "setGroupId", "setPermissionsEx"), holder.calls);
        return holder;
    }

    /** Checks everything ls reports against what the JDK reads for the same object. */
    private static void assertDescribes(Path path, NodeAttributes holder, int expectedType)
            throws IOException {
        Map<String, Object> attributes = TestFiles.unixAttributes(path);
        assertEquals((Integer) attributes.get("uid"), holder.getUserId());
        assertEquals((Integer) attributes.get("gid"), holder.getGroupId());
        assertEquals(String.format("%04o", (Integer) attributes.get("mode") & 07777),
                holder.getPermissions());
        assertEquals(expectedType, holder.getType());
    }

    @Test
    void nullPathIsRefusedWithItsOwnText() {
        RecordingAttributes holder = new RecordingAttributes();
        IOException e = assertThrows(IOException.class, () -> NodeProbeEx.ls(null, holder));
        assertEquals("No file to ls!", e.getMessage());
        assertEquals(List.of(), holder.calls);
    }

    @Test
    void nullHolderIsRefusedBeforeAnythingIsRead() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        NullPointerException e = assertThrows(NullPointerException.class,
                () -> NodeProbeEx.ls(file.toString(), null));
        assertEquals("No attribute holder to fill", e.getMessage());
    }

    @Test
    void missingPathGivesPrefixedSystemTextAndLeavesTheHolderAlone() {
        Path missing = dir.resolve("missing");
        RecordingAttributes holder = new RecordingAttributes();
        IOException e = assertThrows(IOException.class,
                () -> NodeProbeEx.ls(missing.toString(), holder));
        assertEquals("Error during ls: " + TestFiles.openErrorText(missing), e.getMessage());
        assertEquals(List.of(), holder.calls);
    }

    @Test
    void regularFile() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rw-r-----"));
        RecordingAttributes holder = ls(file);
        assertDescribes(file, holder, NodeAttributes.TYPE_REGULAR_FILE);
        assertEquals("0640", holder.getPermissions());
    }

    @Test
    void stickyDirectory() throws Exception {
        Path sub = Files.createDirectory(dir.resolve("sub"));
        TestFiles.run("chmod", "1777", sub.toString());
        RecordingAttributes holder = ls(sub);
        assertDescribes(sub, holder, NodeAttributes.TYPE_DIRECTORY);
        assertEquals("1777", holder.getPermissions());
    }

    @Test
    void setUserIdDigitLeads() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        TestFiles.run("chmod", "4755", file.toString());
        RecordingAttributes holder = ls(file);
        assertDescribes(file, holder, NodeAttributes.TYPE_REGULAR_FILE);
        assertEquals("4755", holder.getPermissions());
    }

    @Test
    void symbolicLinkIsDescribedItself() throws Exception {
        Path target = Files.createFile(dir.resolve("target"));
        Files.setPosixFilePermissions(target, PosixFilePermissions.fromString("rw-------"));
        Path link = Files.createSymbolicLink(dir.resolve("link"), target);
        RecordingAttributes holder = ls(link);
        assertDescribes(link, holder, NodeAttributes.TYPE_OTHER);
        assertEquals("0777", holder.getPermissions());
    }

    @Test
    void symbolicLinkToDirectoryIsNotFollowed() throws Exception {
        Path sub = Files.createDirectory(dir.resolve("sub"));
        Path link = Files.createSymbolicLink(dir.resolve("link"), sub);
        assertDescribes(link, ls(link), NodeAttributes.TYPE_OTHER);
    }

    @Test
    void fifoIsOther() throws Exception {
        Path fifo = TestFiles.fifo(dir.resolve("fifo"));
        assertDescribes(fifo, ls(fifo), NodeAttributes.TYPE_OTHER);
    }

    @Test
    void deviceIsOther() throws Exception {
        Path device = Path.of("/dev/null");
        assertDescribes(device, ls(device), NodeAttributes.TYPE_OTHER);
    }

    @Test
    @Tag("root")
    void idsAboveTheSignedRangeArriveNegativeWithTheSameBits() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        TestFiles.run("chown", "3000000000:4000000000", file.toString());
        RecordingAttributes holder = ls(file);
        assertEquals((int) 3000000000L, holder.getUserId());
        assertEquals((int) 4000000000L, holder.getGroupId());
        assertEquals(3000000000L, holder.getUnsignedUserId());
        assertDescribes(file, holder, NodeAttributes.TYPE_REGULAR_FILE);
    }

    @Test
    void throwingHolderStopsTheCall() throws Exception {
        Path file = Files.createFile(dir.resolve("f"));
        class Refusing extends RecordingAttributes {
            @Override
            public void setUserId(int userId) {
                calls.add("setUserId");
                throw new IllegalStateException("refused");
            }
        }
        Refusing holder = new Refusing();
        IllegalStateException e = assertThrows(IllegalStateException.class,
                () -> NodeProbeEx.ls(file.toString(), holder));
        assertEquals("refused", e.getMessage());
        assertEquals(List.of("setUserId"), holder.calls);
    }
}

package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.brindlemoor.common.util.ResourceInfo;
import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import java.io.IOException;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A listing of 100,000 entries, in one native call; 20,000 where run-junit found the virtual
 * machine running interpreted under emulation, which is some fifty times slower.
 */
class LargeDirectoryTest {
    static final int ENTRIES = entries();

    static int entries() {
        if (!Boolean.getBoolean("nodeprobe.emulated")) return 100_000;
        System.out.println("LargeDirectoryTest: under emulation, 20,000 entries instead of 100,000");
        return 20_000;
    }

    @TempDir static Path dir;

    @BeforeAll
    static void fill() throws IOException {
        for (int i = 0; i < ENTRIES; i++) {
            Files.createFile(dir.resolve(String.format("f%06d", i)));
        }
    }

    @Test
    void everyEntryArrivesUnderItsOwnKey() throws Exception {
        PathToFileInfoMap map = FileInfoTest.getFileInfo(dir.toString());
        Set<String> expected = new HashSet<>();
        for (int i = 0; i < ENTRIES; i++) {
            expected.add(TestFiles.md5Hex(dir + String.format("/f%06d", i)));
        }
        assertEquals(expected, map.keys());
        for (int i = 0; i < ENTRIES; i += 9973) {
            String name = String.format("f%06d", i);
            FileInfoTest.assertDescribes(dir.resolve(name),
                    map.get(TestFiles.md5Hex(dir + "/" + name)));
        }
    }

    /**
     * Keeps its entries only weakly and collects garbage now and then while the native call is
     * still running: whatever the native side still holds a reference to cannot be collected.
     */
    static class ForgettingMap extends PathToFileInfoMap {
        final List<WeakReference<Object>> handedOver = new ArrayList<>();
        final List<String> problems = new ArrayList<>();
        int checks;

        @Override
        public void putWithKey(String key, ResourceInfo info) {
            int entry = handedOver.size() / 2;
            if (entry == 1000 || entry == ENTRIES / 2 || entry == ENTRIES - 1) {
                System.gc();
                checks++;
                long alive = handedOver.stream().filter(ref -> ref.get() != null).count();
                if (alive != 0) {
                    problems.add(alive + " of " + handedOver.size()
                            + " objects handed over before entry " + entry + " still alive");
                }
            }
            handedOver.add(new WeakReference<>(key));
            handedOver.add(new WeakReference<>(info));
        }
    }

    @Test
    void listingKeepsNoEarlierEntryAlive() throws Exception {
        ForgettingMap map = new ForgettingMap();
        NodeProbeEx.getFileInfo(dir.toString(), map);
        assertEquals(2 * ENTRIES, map.handedOver.size());
        assertEquals(3, map.checks);
        assertEquals(List.of(), map.problems);
    }
}

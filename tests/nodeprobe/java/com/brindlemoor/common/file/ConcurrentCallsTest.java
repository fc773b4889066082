package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Eight threads call every native at once; each must see only its own results. */
class ConcurrentCallsTest {
    static final int THREADS = 8;
    static final int ROUNDS = 200;
    static final int SHARED_ENTRIES = 300;

    @TempDir Path dir;

    @Test
    void everyNativeOnEightThreads() throws Exception {
        Path shared = Files.createDirectory(dir.resolve("shared"));
        Map<String, Path> sharedEntries = new HashMap<>();
        for (int i = 0; i < SHARED_ENTRIES; i++) {
            Path file = Files.write(shared.resolve("s" + i), new byte[i]);
            sharedEntries.put(file.toString(), file);
        }
        CyclicBarrier start = new CyclicBarrier(THREADS);
        ExecutorService pool = Executors.newFixedThreadPool(THREADS);
        try {
            List<Future<Void>> results = new ArrayList<>();
            for (int t = 0; t < THREADS; t++) {
                Path own = Files.createFile(dir.resolve("own-" + t));
                Path missing = dir.resolve("missing-" + t);
                Callable<Void> work = () -> {
                    start.await();
                    for (int round = 0; round < ROUNDS; round++) {
                        callEveryNative(own, missing, round, shared, sharedEntries);
                    }
                    return null;
                };
                results.add(pool.submit(work));
            }
            for (Future<Void> result : results) {
                result.get(10, TimeUnit.MINUTES);
            }
        } finally {
            pool.shutdownNow();
        }
    }

    private static void callEveryNative(Path own, Path missing, int round, Path shared,
            Map<String, Path> sharedEntries) throws Exception {
        int digit = round % 8;
        NodeProbeEx.chmod(own.toString(), 0, 7, digit, 7 - digit);
        int expectedMode = 0700 | digit << 3 | (7 - digit);
        assertEquals(expectedMode, TestFiles.mode(own) & 07777);

        int uid = TestFiles.uid(own);
        NodeProbeEx.chown(own.toString(), -1, uid);

        NodeAttributes attributes = new NodeAttributes();
        NodeProbeEx.ls(own.toString(), attributes);
        assertEquals(String.format("%04o", expectedMode), attributes.getPermissions());

        PathToFileInfoMap single = FileInfoTest.getFileInfo(own.toString());
        FileInfoTest.assertListing(single, Map.of(own.toString(), own));

        PathToFileInfoMap listing = FileInfoTest.getFileInfo(shared.toString());
        assertEquals(SHARED_ENTRIES, listing.size());
        if (round % 50 == 0) {
            FileInfoTest.assertListing(listing, sharedEntries);
        }

        try {
            NodeProbeEx.ls(missing.toString(), attributes);
            throw new AssertionError("ls of a missing file succeeded");
        } catch (IOException e) {
            assertEquals("Error during ls: " + TestFiles.openErrorText(missing), e.getMessage());
        }
    }
}

package com.brindlemoor.common.file;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.brindlemoor.common.util.ResourceInfo;
import com.brindlemoor.common.util.fileinfo.FileInfo;
import com.brindlemoor.common.util.fileinfo.PathToFileInfoMap;
import java.io.IOException;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.SplittableRandom;
import java.util.TreeMap;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.LongAdder;
import java.util.concurrent.locks.LockSupport;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Sixteen threads list, query, chmod and chown entries of a tree that one more thread keeps
 * reshaping. Whatever a race does to a call, it may only end normally with well-formed data or
 * with an IOException in one of the library's documented forms; the virtual machine's JNI checks
 * and the wrapper that scans its output catch misuse of the JNI on the error paths.
 *
 * <p>Runs for the number of seconds in the system property {@value #SECONDS_PROPERTY} (60 when
 * unset). Each run draws new random choices unless {@value #SEED_PROPERTY} gives the seed that
 * the summary of an earlier run printed; the threads' timing still differs from run to run.
 * Tagged so that only its own CTest entry runs it.
 */
@Tag("stress")
class LiveTreeStressTest {
    static final String SECONDS_PROPERTY = "nodeprobe.stress.seconds";
    static final String SEED_PROPERTY = "nodeprobe.stress.seed";
    static final int WORKERS = 16;
    /** Directories nest at most this deep below the root; their entries are one deeper. */
    static final int DEEPEST_DIRECTORY = 3;
    static final long WORKER_PAUSE_NANOS = 100_000;

    /**
     * Every name an entry of the tree ever has. An entry only moves between the two names of its
     * slot or to the same name in another directory, and a regular file always has its slot's
     * size, so a listing that gave one entry another entry's data would show in the size.
     */
    static final String[][] SLOTS = {
        {"a", "a.old"},
        {"b", "b.old"},
        {"c", "c.old"},
        {"d", "d.old"},
        {".hidden", ".hidden.old"},
        {"with space", "with space.old"},
        {"\u00fcber", "\u00fcber.old"},
        // Outside the Basic Multilingual Plane: a surrogate pair in the JNI string.
        {"clef\uD834\uDD1E", "clef\uD834\uDD1E.old"},
    };

    /** Link targets besides an entry's own name (which makes a loop) and its slot partner. */
    static final String[] LINK_TARGETS = {".", "nowhere", "a", "b.old/c"};

    /**
     * The texts that races in this tree can make the system give. "Permission denied" is not
     * among them: every directory keeps its owner's rwx bits, whoever runs the test.
     */
    static final Set<String> SYSTEM_TEXTS = Set.of(
            "No such file or directory",
            "Not a directory",
            "Too many levels of symbolic links",
            "File name too long");

    static final List<String> NAMES = new ArrayList<>();
    static final Map<String, Integer> SLOT_OF = new HashMap<>();
    static final Set<Long> LINK_SIZES = new HashSet<>();

    static {
        for (int slot = 0; slot < SLOTS.length; slot++) {
            for (String name : SLOTS[slot]) {
                NAMES.add(name);
                SLOT_OF.put(name, slot);
                LINK_SIZES.add(utf8Length(name));
            }
        }
        for (String target : LINK_TARGETS) {
            LINK_SIZES.add(utf8Length(target));
        }
    }

    @TempDir Path base;

    private Path root;
    private String rootText;
    private Path staging;
    private int uid;
    private int gid;
    /** Modes that entries can have: as created, or as a worker set them. */
    private final Set<Integer> modes = new HashSet<>();
    private final Set<Short> rights = new HashSet<>();
    private final Set<String> permissionTexts = new HashSet<>();
    private long earliestTime;

    private final AtomicBoolean stop = new AtomicBoolean();
    private final ConcurrentLinkedQueue<String> failures = new ConcurrentLinkedQueue<>();
    private final Map<String, LongAdder> calls = new ConcurrentHashMap<>();
    private final Map<String, LongAdder> exceptions = new ConcurrentHashMap<>();
    private final LongAdder entriesListed = new LongAdder();
    private final LongAdder mutations = new LongAdder();

    static long utf8Length(String text) {
        return text.getBytes(StandardCharsets.UTF_8).length;
    }

    static int slotSize(String name) {
        return 11 + 37 * SLOT_OF.get(name);
    }

    static String partner(String name) {
        String[] slot = SLOTS[SLOT_OF.get(name)];
        return slot[0].equals(name) ? slot[1] : slot[0];
    }

    static String md5Hex(MessageDigest md5, String text) {
        return HexFormat.of().formatHex(md5.digest(text.getBytes(StandardCharsets.UTF_8)));
    }

    static int rightsOf(int mode) {
        return ((mode >> 6) & 7) * 100 + ((mode >> 3) & 7) * 10 + (mode & 7);
    }

    @Test
    void callsOnATreeThatKeepsChangingFailOnlyInDocumentedWays() throws Exception {
        long seconds = Long.getLong(SECONDS_PROPERTY, 60);
        long seed = Long.getLong(SEED_PROPERTY, System.nanoTime());
        earliestTime = Math.floorDiv(System.currentTimeMillis(), 1000L) * 1000L - 1000L;
        prepare(new SplittableRandom(seed));

        CountDownLatch start = new CountDownLatch(1);
        List<Thread> threads = new ArrayList<>();
        for (int w = 0; w < WORKERS; w++) {
            long workerSeed = seed + 1 + w;
            threads.add(new Thread(() -> guarded("worker", start, () -> work(workerSeed)),
                    "stress-worker-" + w));
        }
        threads.add(new Thread(() -> guarded("mutator", start, () -> mutate(seed - 1)),
                "stress-mutator"));
        for (Thread thread : threads) {
            thread.setDaemon(true);
            thread.start();
        }
        long deadline = System.nanoTime() + seconds * 1_000_000_000L;
        start.countDown();
        while (!stop.get() && System.nanoTime() < deadline) {
            Thread.sleep(100);
        }
        stop.set(true);
        for (Thread thread : threads) {
            thread.join(60_000);
            if (thread.isAlive()) {
                StringBuilder stack = new StringBuilder(thread.getName() + " did not stop:");
                for (StackTraceElement frame : thread.getStackTrace()) {
                    stack.append("\n  at ").append(frame);
                }
                failures.add(stack.toString());
            }
        }

        printSummary(seconds, seed);
        if (!failures.isEmpty()) {
            List<String> first = new ArrayList<>(failures);
            fail(first.size() + " failure(s); the first ones:\n"
                    + String.join("\n", first.subList(0, Math.min(10, first.size()))));
        }
        // A run that never mutated, listed or failed would have tested nothing.
        assertTrue(mutations.sum() > 0, "the mutator changed nothing");
        assertTrue(entriesListed.sum() > 0, "no listing returned an entry");
        assertTrue(count(exceptions) > 0, "no call failed, so no race was met");
    }

    /** Learns what the system gives new entries here, then builds a first tree. */
    private void prepare(SplittableRandom random) throws IOException {
        root = Files.createDirectory(base.resolve("tree"));
        rootText = root.toString();
        staging = Files.createDirectory(base.resolve("staging"));
        Path probeFile = Files.createFile(staging.resolve("probe-file"));
        Path probeDirectory = Files.createDirectory(staging.resolve("probe-directory"));
        uid = TestFiles.uid(probeFile);
        gid = TestFiles.gid(probeFile);
        modes.add(TestFiles.mode(probeFile) & 07777);
        modes.add(TestFiles.mode(probeDirectory) & 07777);
        modes.add(TestFiles.mode(root) & 07777);
        // Workers always keep the owner's digit at 7, so that the mutator can go on working.
        for (int group = 0; group < 8; group++) {
            for (int other = 0; other < 8; other++) {
                modes.add(0700 | group << 3 | other);
            }
        }
        for (int mode : modes) {
            rights.add((short) rightsOf(mode));
            permissionTexts.add(String.format("%04o", mode));
        }
        Files.delete(probeFile);
        Files.delete(probeDirectory);

        for (String name : NAMES) {
            create(random, root.resolve(name), 1);
        }
    }

    private interface Body {
        void run() throws Exception;
    }

    private void guarded(String role, CountDownLatch start, Body body) {
        try {
            start.await();
            body.run();
        } catch (Throwable t) {
            failures.add(role + " ended with " + stackTrace(t));
            stop.set(true);
        }
    }

    private void failure(String text) {
        failures.add(text);
        stop.set(true);
    }

    static String stackTrace(Throwable t) {
        StringWriter text = new StringWriter();
        t.printStackTrace(new PrintWriter(text));
        return text.toString();
    }

    static long count(Map<String, LongAdder> counters) {
        return counters.values().stream().mapToLong(LongAdder::sum).sum();
    }

    private void counted(Map<String, LongAdder> counters, String key) {
        counters.computeIfAbsent(key, k -> new LongAdder()).increment();
    }

    // ---------------------------------------------------------------- workers

    private void work(long seed) throws NoSuchAlgorithmException {
        SplittableRandom random = new SplittableRandom(seed);
        MessageDigest md5 = MessageDigest.getInstance("MD5");
        List<String> seen = new ArrayList<>();
        while (!stop.get()) {
            // The mutator is one thread among seventeen on a machine of few cores; without a
            // pause between calls it changed the tree about eight times less often.
            LockSupport.parkNanos(WORKER_PAUSE_NANOS);
            int pick = random.nextInt(100);
            if (pick == 0) {
                nullPath(random.nextInt(4));
                continue;
            }
            String path = randomPath(random, seen);
            if (pick < 40) {
                listing(md5, path, random, seen);
            } else if (pick < 65) {
                query(path);
            } else if (pick < 85) {
                int group = random.nextInt(8);
                int other = random.nextInt(8);
                // The first digit is documented as ignored; a stray special bit would show in ls.
                change("chmod", path,
                        () -> NodeProbeEx.chmod(path, random.nextInt(8), 7, group, other));
            } else {
                change("chown", path, () -> NodeProbeEx.chown(path, gid, uid));
            }
        }
    }

    /** Paths a worker remembers from its listings: most made-up paths name nothing. */
    static final int SEEN_PATHS = 64;

    private static void remember(SplittableRandom random, List<String> seen, String path) {
        if (seen.size() < SEEN_PATHS) {
            seen.add(path);
        } else {
            seen.set(random.nextInt(SEEN_PATHS), path);
        }
    }

    /**
     * Half the time a path that a listing recently showed, else up to four names below the
     * root: mostly names of the tree, now and then one component or the whole path too long for
     * the system, or a trailing slash that makes a link to a directory be listed through.
     */
    private String randomPath(SplittableRandom random, List<String> seen) {
        if (!seen.isEmpty() && random.nextBoolean()) {
            String path = seen.get(random.nextInt(seen.size()));
            return random.nextInt(20) == 0 ? path + "/" : path;
        }
        StringBuilder path = new StringBuilder(rootText);
        int roll = random.nextInt(200);
        if (roll == 0) {
            path.append('/').append("n".repeat(300));
            return path.toString();
        }
        if (roll == 1) {
            while (path.length() <= 4200) {
                path.append("/.");
            }
            return path.toString();
        }
        int depth = random.nextInt(10) < 1 ? 0 : 1 + random.nextInt(DEEPEST_DIRECTORY + 1);
        for (int i = 0; i < depth; i++) {
            path.append('/').append(NAMES.get(random.nextInt(NAMES.size())));
        }
        if (depth > 0 && random.nextInt(20) == 0) {
            path.append('/');
        }
        return path.toString();
    }

    private interface NativeCall {
        void run() throws IOException;
    }

    private void nullPath(int which) {
        String[] names = {"chown", "chmod", "ls", "getFileInfo"};
        String[] texts = {"No file to chown", "No file to chmod", "No file to ls!", "No file to ls!"};
        String op = names[which];
        counted(calls, op + " (null path)");
        NodeAttributes holder = new NodeAttributes();
        PathToFileInfoMap map = new PathToFileInfoMap();
        NativeCall nativeCall = () -> {
            switch (which) {
                case 0 -> NodeProbeEx.chown(null, gid, uid);
                case 1 -> NodeProbeEx.chmod(null, 0, 7, 5, 5);
                case 2 -> NodeProbeEx.ls(null, holder);
                default -> NodeProbeEx.getFileInfo(null, map);
            }
        };
        String message = callExpectingFailure(op, "null", nativeCall);
        if (message == null) {
            return;
        }
        if (!message.equals(texts[which])) {
            failure(op + "(null): message \"" + message + "\", expected \"" + texts[which] + "\"");
        }
        if (holder.getPermissions() != null || !map.isEmpty()) {
            failure(op + "(null) filled its holder or map");
        }
    }

    /**
     * Runs a native and returns the message of the IOException it threw, or null when it ended
     * normally. Anything but a plain IOException is a failure.
     */
    private String call(String op, String path, NativeCall nativeCall) {
        try {
            nativeCall.run();
            return null;
        } catch (IOException e) {
            if (e.getClass() != IOException.class) {
                failure(op + "(" + path + ") threw a subclass of IOException: " + stackTrace(e));
            }
            String message = String.valueOf(e.getMessage());
            counted(exceptions, op + ": " + message);
            return message;
        } catch (Throwable t) {
            failure(op + "(" + path + ") threw " + stackTrace(t));
            return null;
        }
    }

    private String callExpectingFailure(String op, String path, NativeCall nativeCall) {
        String message = call(op, path, nativeCall);
        if (message == null && !stop.get()) {
            failure(op + "(" + path + ") ended normally");
        }
        return message;
    }

    private boolean isSystemText(String text) {
        return SYSTEM_TEXTS.contains(text);
    }

    private void change(String op, String path, NativeCall nativeCall) {
        counted(calls, op);
        String message = call(op, path, nativeCall);
        if (message != null && !isSystemText(message)) {
            failure(op + "(" + path + "): undocumented message \"" + message + "\"");
        }
    }

    private void query(String path) {
        counted(calls, "ls");
        NodeAttributes holder = new NodeAttributes();
        String message = call("ls", path, () -> NodeProbeEx.ls(path, holder));
        if (message != null) {
            String prefix = "Error during ls: ";
            if (!message.startsWith(prefix) || !isSystemText(message.substring(prefix.length()))) {
                failure("ls(" + path + "): undocumented message \"" + message + "\"");
            }
            if (holder.getPermissions() != null) {
                failure("ls(" + path + ") failed after filling its holder: " + holder);
            }
            return;
        }
        String problem = null;
        if (holder.getUserId() != uid || holder.getGroupId() != gid) {
            problem = "owner or group not the test's";
        } else if (holder.getPermissions() == null) {
            problem = "no permissions set";
        } else if (holder.getType() == NodeAttributes.TYPE_OTHER) {
            // Symbolic links are the only other kind of object in the tree.
            if (!holder.getPermissions().equals("0777")) {
                problem = "a link's permissions should read 0777";
            }
        } else if (holder.isDirectory() || holder.isRegularFile()) {
            if (!permissionTexts.contains(holder.getPermissions())) {
                problem = "permissions never given to any entry";
            }
        } else {
            problem = "unknown type code";
        }
        if (problem != null) {
            failure("ls(" + path + "): " + problem + ": " + holder);
        }
    }

    private void listing(MessageDigest md5, String path, SplittableRandom random,
            List<String> seen) {
        counted(calls, "getFileInfo");
        PathToFileInfoMap map = new PathToFileInfoMap();
        String message = call("getFileInfo", path, () -> NodeProbeEx.getFileInfo(path, map));
        if (message != null) {
            int colon = message.indexOf(": ");
            String prefix = colon < 0 ? "" : message.substring(0, colon + 2);
            String reason = colon < 0 ? message : message.substring(colon + 2);
            boolean documented = (prefix.equals("Error during ls: ")
                            || prefix.equals("Error during opendir: "))
                    && isSystemText(reason);
            if (!documented) {
                failure("getFileInfo(" + path + "): undocumented message \"" + message + "\"");
            }
            // The path itself could not be read, so nothing may have been stored.
            if (prefix.equals("Error during ls: ") && !map.isEmpty()) {
                failure("getFileInfo(" + path + ") stored " + map.size()
                        + " entries before failing to read the path itself");
            }
        }
        // Entries stored before a failure stay in the map and must be as sound as any other.
        for (String name : checkListing(md5, path, map)) {
            // Links to "." would otherwise let remembered paths grow without end.
            if (path.length() < rootText.length() + 100) {
                remember(random, seen, path.endsWith("/") ? path + name : path + "/" + name);
            }
        }
    }

    /** Checks every entry stored for path and returns the names of those listed in it. */
    private List<String> checkListing(MessageDigest md5, String path, PathToFileInfoMap map) {
        List<String> names = new ArrayList<>();
        if (map.isEmpty()) {
            return names;
        }
        String selfKey = md5Hex(md5, path);
        Map<String, String> children = null;
        long now = System.currentTimeMillis();
        for (Map.Entry<String, ResourceInfo> entry : map) {
            String key = entry.getKey();
            if (!(entry.getValue() instanceof FileInfo)) {
                failure("getFileInfo(" + path + ") stored " + entry.getValue());
                return names;
            }
            FileInfo info = (FileInfo) entry.getValue();
            String where = "getFileInfo(" + path + ")";
            if (key.equals(selfKey)) {
                // The path named something other than a directory, so this is its only entry.
                String name = path.substring(path.lastIndexOf('/') + 1);
                if (map.size() != 1) {
                    failure(where + ": the path itself and " + (map.size() - 1) + " more");
                } else if (info.isRegularFile()) {
                    checkFile(where, name, info, now);
                } else if (info.isSymbolicLink()) {
                    checkCommon(where, info, now);
                    if (!LINK_SIZES.contains(info.getSize())) {
                        failure(where + ": a link's size is no target's length: " + info);
                    }
                } else {
                    failure(where + ": the path itself reported as " + info);
                }
                continue;
            }
            if (children == null) {
                children = new HashMap<>();
                for (String name : NAMES) {
                    children.put(md5Hex(md5, path + "/" + name), name);
                }
            }
            String name = children.get(key);
            if (name == null) {
                failure(where + ": key " + key + " is no name of the tree below the path: " + info);
            } else if (info.isRegularFile()) {
                checkFile(where + " entry " + name, name, info, now);
                names.add(name);
            } else if (info.isDirectory()) {
                checkCommon(where + " entry " + name, info, now);
                entriesListed.increment();
                names.add(name);
            } else {
                failure(where + " entry " + name + ": neither a file nor a directory: " + info);
            }
        }
        return names;
    }

    private void checkFile(String where, String name, FileInfo info, long now) {
        checkCommon(where, info, now);
        if (!SLOT_OF.containsKey(name)) {
            failure(where + ": a file under a name the tree never has: " + info);
        } else if (info.getSize() != slotSize(name)) {
            failure(where + ": size " + info.getSize() + ", every file named " + name + " has "
                    + slotSize(name) + ": " + info);
        } else if (info.getLinkCount() > 1 || info.getLinkCount() < 0) {
            failure(where + ": files here have one link at most: " + info);
        }
        entriesListed.increment();
    }

    private void checkCommon(String where, FileInfo info, long now) {
        String problem = null;
        int type = info.getFileType();
        if (type != FileInfo.TYPE_DIRECTORY && type != FileInfo.TYPE_REGULAR_FILE
                && type != FileInfo.TYPE_SYMBOLIC_LINK) {
            problem = "type";
        } else if (type == FileInfo.TYPE_SYMBOLIC_LINK ? info.getRights() != 777
                : !rights.contains(info.getRights())) {
            problem = "rights never given to any entry";
        } else if (info.getOwner() != Integer.toUnsignedLong(uid)
                || info.getGroup() != Integer.toUnsignedLong(gid)) {
            problem = "owner or group not the test's";
        } else if (info.getLinkCount() < 0 || info.getLinkCount() > 2 + NAMES.size()) {
            problem = "link count";
        } else if (!plausibleTime(info.getATime(), now) || !plausibleTime(info.getMTime(), now)
                || !plausibleTime(info.getCTime(), now)) {
            problem = "a time outside the run or not in whole seconds";
        } else if (info.getSize() < 0) {
            problem = "size";
        }
        if (problem != null) {
            failure(where + ": " + problem + ": " + info);
        }
    }

    private boolean plausibleTime(long millis, long now) {
        return millis % 1000 == 0 && millis >= earliestTime && millis <= now + 1000;
    }

    // ---------------------------------------------------------------- mutator

    /**
     * Keeps reshaping the tree: creates, removes and renames files, directories and links,
     * moves entries between directories and puts one kind of entry in the place of another.
     * Only this thread changes the tree's shape, so its own steps never fail.
     */
    private void mutate(long seed) throws IOException {
        SplittableRandom random = new SplittableRandom(seed);
        while (!stop.get()) {
            Path directory = randomDirectory(random, -1);
            int depth = depthOf(directory) + 1;
            String name = NAMES.get(random.nextInt(NAMES.size()));
            Path entry = directory.resolve(name);
            BasicFileAttributes attributes = attributesOf(entry);
            if (attributes == null) {
                create(random, entry, depth);
                mutations.increment();
                continue;
            }
            switch (random.nextInt(5)) {
                case 0 -> remove(entry);
                case 1 -> {
                    Path renamed = directory.resolve(partner(name));
                    moveOver(entry, attributes, renamed);
                }
                case 2 -> {
                    Path elsewhere = randomDirectory(random, depth - 1);
                    if (elsewhere == null || elsewhere.equals(directory)) {
                        continue;
                    }
                    moveOver(entry, attributes, elsewhere.resolve(name));
                }
                case 3 -> {
                    // Another kind of entry where this one was, through a moment with none.
                    remove(entry);
                    create(random, entry, depth);
                }
                default -> {
                    // A file or link replaced in one step by a new file or link.
                    if (attributes.isDirectory()) {
                        continue;
                    }
                    Path fresh = staging.resolve("fresh");
                    if (random.nextBoolean()) {
                        Files.write(fresh, new byte[slotSize(name)]);
                    } else {
                        Files.createSymbolicLink(fresh, Paths.get(linkTarget(random, name)));
                    }
                    Files.move(fresh, entry, StandardCopyOption.ATOMIC_MOVE);
                }
            }
            mutations.increment();
        }
    }

    private int depthOf(Path directory) {
        return root.relativize(directory).toString().isEmpty()
                ? 0 : root.relativize(directory).getNameCount();
    }

    /**
     * A directory of the tree reached by a random walk from the root; with a depth of 0 or more,
     * one at exactly that depth, or null when the walk finds none.
     */
    private Path randomDirectory(SplittableRandom random, int wantedDepth) throws IOException {
        for (int attempt = 0; attempt < 8; attempt++) {
            Path directory = root;
            int depth = 0;
            while (depth < DEEPEST_DIRECTORY && (wantedDepth >= 0 ? depth < wantedDepth
                    : random.nextInt(3) != 0)) {
                Path next = directory.resolve(NAMES.get(random.nextInt(NAMES.size())));
                BasicFileAttributes attributes = attributesOf(next);
                if (attributes == null || !attributes.isDirectory()) {
                    break;
                }
                directory = next;
                depth++;
            }
            if (wantedDepth < 0 || depth == wantedDepth) {
                return directory;
            }
        }
        return null;
    }

    private static BasicFileAttributes attributesOf(Path path) throws IOException {
        try {
            return Files.readAttributes(path, BasicFileAttributes.class,
                    LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            return null;
        }
    }

    private String linkTarget(SplittableRandom random, String name) {
        int pick = random.nextInt(LINK_TARGETS.length + 2);
        if (pick == LINK_TARGETS.length) {
            return name;
        }
        if (pick == LINK_TARGETS.length + 1) {
            return partner(name);
        }
        return LINK_TARGETS[pick];
    }

    /** A new file, directory (while deep enough) or link, each appearing whole in one step. */
    private void create(SplittableRandom random, Path entry, int depth) throws IOException {
        String name = entry.getFileName().toString();
        int kind = random.nextInt(10);
        if (kind < 4 && depth <= DEEPEST_DIRECTORY) {
            Files.createDirectory(entry);
        } else if (kind < 8) {
            // Written aside first, so that no one sees the file before it has its size.
            Path fresh = staging.resolve("fresh");
            Files.write(fresh, new byte[slotSize(name)]);
            Files.move(fresh, entry, StandardCopyOption.ATOMIC_MOVE);
        } else {
            Files.createSymbolicLink(entry, Paths.get(linkTarget(random, name)));
        }
    }

    /** Moves entry to target, first removing whatever the rename could not replace. */
    private void moveOver(Path entry, BasicFileAttributes attributes, Path target)
            throws IOException {
        BasicFileAttributes there = attributesOf(target);
        if (there != null && (there.isDirectory() || attributes.isDirectory())) {
            remove(target);
        }
        Files.move(entry, target, StandardCopyOption.ATOMIC_MOVE);
    }

    private static void remove(Path entry) throws IOException {
        Files.walkFileTree(entry, new SimpleFileVisitor<>() {
            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attributes)
                    throws IOException {
                Files.delete(file);
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult postVisitDirectory(Path directory, IOException e)
                    throws IOException {
                if (e != null) {
                    throw e;
                }
                Files.delete(directory);
                return FileVisitResult.CONTINUE;
            }
        });
    }

    // ---------------------------------------------------------------- summary

    private void printSummary(long seconds, long seed) {
        long operations = count(calls);
        System.out.printf("nodeprobe stress: %d s, %d threads, seed %d: %d operations %s,"
                        + " %d entries checked, %d exceptions, %d mutations%n",
                seconds, WORKERS, seed, operations, new TreeMap<>(sums(calls)),
                entriesListed.sum(), count(exceptions), mutations.sum());
        for (Map.Entry<String, Long> e : new TreeMap<>(sums(exceptions)).entrySet()) {
            System.out.printf("nodeprobe stress:   %8d  %s%n", e.getValue(), e.getKey());
        }
    }

    private static Map<String, Long> sums(Map<String, LongAdder> counters) {
        Map<String, Long> sums = new HashMap<>();
        counters.forEach((key, adder) -> sums.put(key, adder.sum()));
        return sums;
    }
}

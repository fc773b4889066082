package com.brindlemoor.common.util.fileinfo;

import com.brindlemoor.common.util.ResourceInfo;
import java.util.Collections;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Objects;
import java.util.Set;

/**
 * Descriptions keyed by the MD5 hex string of each object's full path, in the order they were
 * stored. Not synchronized: fill one map from one thread at a time.
 */
public class PathToFileInfoMap implements Iterable<Map.Entry<String, ResourceInfo>> {
    private final Map<String, ResourceInfo> entries = new LinkedHashMap<>();

    /** Stores info under key, replacing what was there. Called by the native library. */
    public void putWithKey(String key, ResourceInfo info) {
        entries.put(Objects.requireNonNull(key, "key"), Objects.requireNonNull(info, "info"));
    }

    public ResourceInfo get(String key) {
        return entries.get(key);
    }

    public boolean containsKey(String key) {
        return entries.containsKey(key);
    }

    public int size() {
        return entries.size();
    }

    public boolean isEmpty() {
        return entries.isEmpty();
    }

    public Set<String> keys() {
        return Collections.unmodifiableSet(entries.keySet());
    }

    @Override
    public Iterator<Map.Entry<String, ResourceInfo>> iterator() {
        return Collections.unmodifiableMap(entries).entrySet().iterator();
    }
}

package com.brindlemoor.common.util;

/** What a caller may ask of any described resource, whatever produced the description. */
public interface ResourceInfo {
    /** Size in bytes. */
    long getSize();

    /** Last modification, in milliseconds since the epoch. */
    long getMTime();

    /** Whether the resource holds other resources. */
    boolean isDirectory();
}

package com.brindlemoor.common.util.fileinfo;

import java.io.IOException;
import java.util.List;

/**
 * A scan that reached its end, but in which directories could not be listed whole (treescan -e
 * wrote a listing failure for each): what a map was filled with is all the scan holds, and it is
 * not the whole tree. Below each failed directory, entries may be missing.
 */
public final class IncompleteListingException extends IOException {
    private static final long serialVersionUID = 1L;

    private final transient List<ScanRecord> failures;
    private final transient ScanTotals totals;

    IncompleteListingException(List<ScanRecord> failures, ScanTotals totals) {
        super(describe(failures));
        this.failures = List.copyOf(failures);
        this.totals = totals;
    }

    /** The listing failures in the order of the stream; {@link ScanRecord#path()} is each directory. */
    public List<ScanRecord> failures() {
        return failures;
    }

    /** The totals of the whole stream, which count only what was listed. */
    public ScanTotals totals() {
        return totals;
    }

    /** "directory not listed whole: d/bad: Input/output error", and how many more. */
    private static String describe(List<ScanRecord> failures) {
        ScanRecord first = failures.get(0);
        String text = "directory not listed whole: " + first.path() + ": " + first.errorText();
        int more = failures.size() - 1;
        return more == 0 ? text : text + " (and " + more + " more)";
    }
}

// Going on with a scan that was cut off (a process killed, a host lost, a
// full disk): its file is read back once, from its start, with the stream
// reader; it is kept up to its last whole record, and the walk goes on from
// there, leaving out at each directory on the way the names it holds.
//
// The last record the reader returns before the damage is not kept either:
// its line may end where the file was cut, inside a name with a line break,
// and a record written twice costs nothing. What is kept holds, per directory
// on the path of its last record, the names written there: that is the
// memory the continuation needs beyond a scan's own.
#ifndef FILEINFO_CONTINUATION_H
#define FILEINFO_CONTINUATION_H

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "fileinfo/output_sink.h"
#include "fileinfo/resume_point.h"
#include "fileinfo/scan_listing.h"

struct Continuation {
    enum class Verdict {
        kGoOn,      // keep the first keep bytes, and go on at point
        kComplete,  // the file holds a whole scan already
        kRefused,   // the file is not what these options and operands write
    };
    Verdict verdict = Verdict::kGoOn;
    std::string why;      // kRefused: what does not fit
    off_t keep = 0;       // bytes that stand: none, or the header and whole records
    WalkCounts counts;    // what the records kept count; unlisted: their listing failures
    bool failed = false;  // an operand there could not be read, or listed whole
    ResumePoint point;
};

// Reads the file on fd from its start: what a scan with these settings, -l
// and -r, of these operands, wrote before it was cut off.
Continuation readForContinuing(int fd, const ScanSettings &settings, bool list, bool recurse,
                               const std::vector<std::string_view> &operands);

#endif

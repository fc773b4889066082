// What the ranks of treescan-mpi say to each other. Rank 0 writes the stream
// and hands out work; every other rank walks what it is handed and sends rank 0
// the lines of each task, in order, as a stream of records in chunks.
#ifndef SCANMPI_PROTOCOL_H
#define SCANMPI_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileinfo/handoff.h"
#include "fileinfo/output_sink.h"

namespace scanmpi {

// The tasks a rank other than 0 walks at once, each with its own reading
// threads and stream.
constexpr unsigned kTasksAtOnce = 2;

// The message tags.
enum Tag : int {
    kTask = 1,  // to a rank: a hand-off to walk
    kChunk,     // to rank 0: the next part of a task's stream
    kCredit,    // to a rank: rank 0 has written this many bytes of a task's stream
    kIdle,      // to rank 0: this rank has room for another task; the task it finished
    kSteal,     // to a rank: hand work on to the rank named, if there is any to spare
                // (only a run of names, if so asked)
    kNone,      // to rank 0: there was none to hand on to the rank named
    kGiven,     // to rank 0: a task went to the rank named: its number, directory, whether whole
    kSpare,     // to rank 0: how many parts of its walk this rank could hand on
    kCancel,    // to rank 0: the lines of this task are not wanted
    kFatal,     // to rank 0: this rank cannot go on, and why
    kStop,      // to a rank: the scan is over; the status to end with
    kRequests,  // to rank 0: this rank's request totals so far, for the timeline
};

// The records of a task's stream.
enum class Record : char {
    kLines = 'O',    // bytes of standard output
    kMessage = 'E',  // a line for standard error, in its place among the lines
    kSubtask = 'S',  // another task's stream belongs here
    kEnd = 'Z',      // the task is done: what it counted
};

// Little-endian numbers and length-prefixed bytes, appended to a message.
void putNumber(std::string &out, std::uint64_t value);
void putBytes(std::string &out, std::string_view bytes);

// Reads what put* wrote, from the front of in; false when in is too short.
bool takeNumber(std::string_view &in, std::uint64_t &value);
bool takeBytes(std::string_view &in, std::string_view &bytes);

// Takes the next record of a task's stream from the front of in; false when
// in does not begin with a whole record of a known kind.
bool takeRecord(std::string_view &in, Record &kind, std::string_view &payload);
// The tasks whose streams the records in name as their own parts (kSubtask);
// false when the records cannot be read.
bool subtasksOf(std::string_view records, std::vector<std::uint64_t> &tasks);

std::string encodeHandoff(const walk::Handoff &task);
// False unless in is a whole hand-off: a run names as many entries as it
// gives types for, each name ended by a NUL; a directory whole names none.
bool decodeHandoff(std::string_view in, walk::Handoff &task);

void putCounts(std::string &out, const WalkCounts &counts);
bool takeCounts(std::string_view &in, WalkCounts &counts);

}  // namespace scanmpi

#endif

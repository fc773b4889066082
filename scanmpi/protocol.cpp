/*
 * Encodes what the ranks send: a number is 8 little-endian bytes, bytes are their length and then
 * themselves, and a record is one kind byte and length-prefixed bytes. The take functions read
 * from the front of a view and advance it. A hand-off goes as task, operand, operand inode, step
 * count, each step's name and inode, path, whole flag, names and types, and decodeHandoff reads
 * them back in that order.
 */
#include "scanmpi/protocol.h"

#include <algorithm>

namespace scanmpi {

void putNumber(std::string &out, std::uint64_t value) {
    // For example, 0x0102 becomes the bytes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

void putBytes(std::string &out, std::string_view bytes) {
    putNumber(out, bytes.size());
    out.append(bytes);
}

bool takeNumber(std::string_view &in, std::uint64_t &value) {
    if (in.size() < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
    in.remove_prefix(8);
    return true;
}

bool takeBytes(std::string_view &in, std::string_view &bytes) {
    std::uint64_t size = 0;
    // A length that claims more than remains is refused, though in has already lost its 8 length
    // bytes by then.
    if (!takeNumber(in, size) || size > in.size()) return false;
    // bytes points into the caller's buffer, and is good only as long as that buffer.
    bytes = in.substr(0, size);
    in.remove_prefix(size);
    return true;
}

bool takeRecord(std::string_view &in, Record &kind, std::string_view &payload) {
    if (in.empty()) return false;
    kind = static_cast<Record>(in[0]);
    switch (kind) {
        case Record::kLines:
        case Record::kMessage:
        case Record::kSubtask:
        case Record::kEnd:
            break;
        // An unknown kind byte is refused before any length is read.
        default:
            return false;
    }
    // A copy is read, so in moves only when the whole record is there.
    std::string_view rest = in.substr(1);
    if (!takeBytes(rest, payload)) return false;
    in = rest;
    return true;
}

bool subtasksOf(std::string_view records, std::vector<std::uint64_t> &tasks) {
    while (!records.empty()) {
        Record kind{};
        std::string_view payload;
        // One unreadable record fails the lot, though tasks already found stay appended to tasks.
        if (!takeRecord(records, kind, payload)) return false;
        std::uint64_t task = 0;
        if (kind == Record::kSubtask) {
            // Only the first number of a subtask's payload is read.
            if (!takeNumber(payload, task)) return false;
            tasks.push_back(task);
        }
    }
    return true;
}

std::string encodeHandoff(const walk::Handoff &task) {
    std::string out;
    putNumber(out, task.task);
    putNumber(out, task.operand);
    putNumber(out, task.operand_ino);
    putNumber(out, task.steps.size());
    for (const walk::Step &step : task.steps) {
        putBytes(out, step.name);
        putNumber(out, step.ino);
    }
    putBytes(out, task.path);
    putNumber(out, task.whole ? 1 : 0);
    putBytes(out, task.names);
    putBytes(out, std::string_view(reinterpret_cast<const char *>(task.types.data()),
                                   task.types.size()));
    return out;
}

bool decodeHandoff(std::string_view in, walk::Handoff &task) {
    std::uint64_t operand = 0, operand_ino = 0, steps = 0, whole = 0;
    if (!takeNumber(in, task.task) || !takeNumber(in, operand) || !takeNumber(in, operand_ino) ||
        !takeNumber(in, steps) || steps > in.size()) {
        return false;
    }
    task.operand = static_cast<std::size_t>(operand);
    task.operand_ino = static_cast<ino_t>(operand_ino);
    task.steps.clear();
    for (std::uint64_t i = 0; i < steps; ++i) {
        std::string_view name;
        std::uint64_t ino = 0;
        if (!takeBytes(in, name) || !takeNumber(in, ino)) return false;
        task.steps.push_back({std::string(name), static_cast<ino_t>(ino)});
    }
    std::string_view path, names, types;
    if (!takeBytes(in, path) || !takeNumber(in, whole) || !takeBytes(in, names) ||
        !takeBytes(in, types) || !in.empty()) {
        return false;
    }
    // Every name of a run is ended by a NUL, and none is empty.
    const auto named = static_cast<std::size_t>(std::count(names.begin(), names.end(), '\0'));
    const bool names_whole =
        names.empty() || (names.front() != '\0' && names.back() == '\0' &&
                          names.find(std::string_view("\0\0", 2)) == std::string_view::npos);
    // For example, names "a\0bc\0" must come with 2 types. "\0a\0" and "a\0\0b\0" hold an empty
    // name, and "ab" has no final NUL, so each is refused. whole must be 0 or 1, and a whole
    // directory carries no names.
    if (whole > 1 || (whole == 1 && !names.empty()) || named != types.size() || !names_whole) {
        return false;
    }
    // These fields change only once every check passes; task.task and steps may already have
    // changed on a failure.
    task.path = path;
    task.whole = whole != 0;
    task.names = names;
    task.types.assign(types.begin(), types.end());
    return true;
}

void putCounts(std::string &out, const WalkCounts &counts) {
    // takeCounts reads the five numbers back in this same order.
    for (const std::uint64_t n :
         {counts.files, counts.dirs, counts.other, counts.bytes, counts.unlisted}) {
        putNumber(out, n);
    }
}

bool takeCounts(std::string_view &in, WalkCounts &counts) {
    // Reading stops at the first short number, so the fields before it stay set.
    return takeNumber(in, counts.files) && takeNumber(in, counts.dirs) &&
           takeNumber(in, counts.other) && takeNumber(in, counts.bytes) &&
           takeNumber(in, counts.unlisted);
}

}  // namespace scanmpi

/*
 * Streams the scan tree into ncdu's JSON form through an OutputFile, keeping the offsets of fields
 * whose values only come later. The constructor leaves a timestamp slot and a blank top slot.
 * entry writes each item and, for a directory, records where its state field starts.
 * listingFailure and leftOut overwrite that field, and finish fills the two slots. A patch
 * replaces bytes of the same length, so every slot is padded to its fixed width.
 */
#include "scanreport/ncdu_export.h"

#include <charconv>

#include "scanreport/text_forms.h"

namespace {

constexpr std::uint32_t kDirectory = 0040000, kRegular = 0100000;
// Room for any int64 in decimal with its sign, so every timestamp fits once padded.
constexpr std::size_t kTimestampWidth = 21;  // "-9223372036854775808"
// Room for the made-up top and its comma with the largest possible root count.
constexpr std::size_t kTopWidth = 48;        // [{"name":"(18446744073709551615 roots)"},
// A directory's state, written before its entries and patched once known;
// each the same length.
constexpr std::string_view kReadErrorFalse = ",\"read_error\":false  ";
constexpr std::string_view kReadErrorTrue = ",\"read_error\":true   ";
constexpr std::string_view kExcludedOtherFs = ",\"excluded\":\"otherfs\"";
constexpr std::string_view kExcludedPattern = ",\"excluded\":\"pattern\"";
static_assert(kReadErrorTrue.size() == kReadErrorFalse.size() &&
              kExcludedOtherFs.size() == kReadErrorFalse.size() &&
              kExcludedPattern.size() == kReadErrorFalse.size());

// 24 characters exceed the 20 that any 64-bit value takes, so to_chars cannot run out of room
// here.
void appendNumber(std::string &out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendNumber(std::string &out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendField(std::string &out, std::string_view key, std::uint64_t value) {
    out += ",\"";
    out += key;
    out += "\":";
    appendNumber(out, value);
}

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

}  // namespace

NcduExport::NcduExport(OutputFile &out) : out_(out) {
    out_.write("[1,2,{\"progname\":\"treescan-report\",\"progver\":\"1.0.0\",\"timestamp\":");
    timestamp_slot_ = out_.position();
    out_.write(padded("0", kTimestampWidth) + "},\n");
    top_slot_ = out_.position();
    out_.write(std::string(kTopWidth, ' '));
}

void NcduExport::writeItem(const ScanRecord &record, std::string_view name) {
    item_ = "{\"name\":";
    item_ += jsonString(name);
    if (record.kind == SCAN_RECORD_ERROR) {
        item_ += ",\"read_error\":true";
        out_.write(item_);
        return;
    }
    // The scan has no block counts: disk usage is the apparent size.
    appendField(item_, "asize", record.size);
    appendField(item_, "dsize", record.size);
    appendField(item_, "uid", record.owner);
    appendField(item_, "gid", record.group);
    appendField(item_, "mode", record.filetype | record.rights);
    item_ += ",\"mtime\":";
    appendNumber(item_, record.mtime);
    if (record.filetype != kDirectory && record.filetype != kRegular) item_ += ",\"notreg\":true";
    out_.write(item_);
}

void NcduExport::entry(const ScanRecord &record, const Placement &placement) {
    const bool directory = record.filetype == kDirectory;
    if (placement.parent == nullptr) {
        // Only the first root decides whether a single root can be the top, while roots_ counts
        // them all for finish. A separator goes before every item except the first root.
        if (roots_++ == 0) first_root_is_directory_ = directory;
        if (roots_ > 1) out_.write(",\n");
    } else {
        out_.write(",\n");
    }
    if (directory) out_.write("[");
    writeItem(record, placement.name);
    if (!directory) {
        out_.write("}");
        return;
    }
    // One slot per depth suffices because only one directory per depth is open at a time; a later
    // directory at that depth overwrites the offset.
    if (state_slots_.size() <= placement.depth) state_slots_.resize(placement.depth + 1);
    state_slots_[placement.depth] = out_.position();
    out_.write(kReadErrorFalse);
    out_.write("}");
}

void NcduExport::leave(const OpenDirectory &) {
    out_.write("]");
}

void NcduExport::listingFailure(const ScanRecord &, const OpenDirectory *directory) {
    // A failure with no open directory has no slot to patch.
    if (directory == nullptr) return;
    out_.patch(state_slots_[directory->depth], kReadErrorTrue);
}

// ncdu shows such a directory with its own mark: '>' for another file system,
// '<' for a pattern.
void NcduExport::leftOut(const ScanRecord &record, const OpenDirectory *directory) {
    if (directory == nullptr) return;
    const bool other_fs = leftOutReason(record) == LeftOutReason::kOtherFileSystem;
    out_.patch(state_slots_[directory->depth], other_fs ? kExcludedOtherFs : kExcludedPattern);
}

void NcduExport::finish(std::int64_t timestamp) {
    std::string stamp;
    appendNumber(stamp, timestamp);
    out_.patch(timestamp_slot_, padded(stamp, kTimestampWidth));
    // A made-up top is needed unless there was exactly one root and it was a directory. Two roots
    // give (2 roots), one plain file gives (1 root), and none gives (0 roots) with no comma after
    // it.
    const bool made_up_top = roots_ != 1 || !first_root_is_directory_;
    if (made_up_top) {
        const std::string name =
            roots_ == 1 ? "(1 root)" : "(" + std::to_string(roots_) + " roots)";
        std::string top = "[{\"name\":\"" + name + "\"}";
        if (roots_ > 0) top += ",";
        out_.patch(top_slot_, padded(top, kTopWidth));
    }
    // With a made-up top, two brackets close its array and the outer one. Otherwise one bracket
    // closes the outer array, since leave already closed the root directory's own.
    out_.write(made_up_top ? "]]\n" : "]\n");
}

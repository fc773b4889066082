// The tree in ncdu's JSON export format (major version 1, with the extended
// fields uid, gid, mode and mtime), written as the stream is read: a
// directory opens an array and the line after its subtree closes it.
//
// Two things are only known later and are patched in place: whether a
// directory's listing failed or the scan left it out (its "read_error" is
// written false, with room to become true, or "excluded" as ncdu writes it:
// "otherfs" or "pattern"), and whether the scan has one root directory, which becomes the top
// of the export, or several roots, which go below a made-up top directory
// (room for it is kept at the start).
#ifndef SCANREPORT_NCDU_EXPORT_H
#define SCANREPORT_NCDU_EXPORT_H

#include <cstdint>
#include <vector>

#include "scanreport/output_file.h"
#include "scanreport/scan_tree.h"

class NcduExport : public TreeVisitor {
  public:
    explicit NcduExport(OutputFile &out);

    void entry(const ScanRecord &record, const Placement &placement) override;
    void leave(const OpenDirectory &directory) override;
    void listingFailure(const ScanRecord &record, const OpenDirectory *directory) override;
    void leftOut(const ScanRecord &record, const OpenDirectory *directory) override;

    // Closes the export; timestamp: when the scan was made, as well as known.
    void finish(std::int64_t timestamp);

  private:
    void writeItem(const ScanRecord &record, std::string_view name);

    OutputFile &out_;
    std::uint64_t timestamp_slot_ = 0, top_slot_ = 0;
    std::uint64_t roots_ = 0;
    bool first_root_is_directory_ = false;
    std::vector<std::uint64_t> state_slots_;  // by depth, for the open directories
    std::string item_;
};

#endif

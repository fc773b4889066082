// Settings fixed by option parsing and the totals kept by the listing rule.
#ifndef FILEINFO_SCAN_STATE_H
#define FILEINFO_SCAN_STATE_H

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

extern int verbose;   // header, record lines and trailer are written only while set
extern int show_all;  // record lines for every type; other objects are counted
extern int v2format;  // the 13-column layout with the pathid column
extern int hash_id;   // pathid is filled with the MD5 hex string of the path

extern std::uint64_t nfiles;  // regular files seen
extern std::uint64_t ndir;    // directories seen
extern std::uint64_t nother;  // other objects seen, counted only under show_all
extern std::uint64_t nbytes;  // sum of st_size over the regular files seen

// The listing rule shared by the driver and the walker: writes the record line
// when it is due, then counts the object.
void listObject(std::string_view path, const struct stat &st);

#endif

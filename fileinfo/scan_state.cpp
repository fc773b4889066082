/*
 * Holds the scan settings and totals as process-wide globals and applies the listing rule to them.
 * A record line is due under verbose for files and directories, or for any type under show_all.
 * The object is counted whether or not its line was written.
 */
#include "fileinfo/scan_state.h"

#include "fileinfo/scan_output.h"

int verbose = 1;
int show_all = 0;
int v2format = 0;
int hash_id = 0;

std::uint64_t nfiles = 0;
std::uint64_t ndir = 0;
std::uint64_t nother = 0;
std::uint64_t nbytes = 0;

void listObject(std::string_view path, const struct stat &st) {
    const auto type = st.st_mode & S_IFMT;
    if (verbose && (show_all || type == S_IFDIR || type == S_IFREG)) {
        printItem(path, st);
    }
    if (type == S_IFDIR) {
        ++ndir;
    } else if (type == S_IFREG) {
        ++nfiles;
        nbytes += static_cast<std::uint64_t>(st.st_size);
    } else if (show_all) {
        ++nother;
    }
}

// How far the walk reads ahead of its writer. The defaults bound the memory
// of a walk whatever the shape of the tree; tests shrink them to reach every
// stage of the pipeline with small trees.
#ifndef FILEINFO_WALK_LIMITS_H
#define FILEINFO_WALK_LIMITS_H

#include <cstddef>

namespace walk {

struct Limits {
    // Bytes of entries, status and names read ahead and not yet taken by the
    // writer, in all. Past it workers start nothing new, and a worker leaves
    // the rest of its directory to whoever comes next.
    std::size_t read_ahead_bytes = std::size_t{16} << 20;
    // Entries read ahead with their status in one directory, before a worker
    // leaves the rest of it to the writer.
    std::size_t node_entries = 4096;
    // A worker shows the writer its entries this many at a time.
    std::size_t publish_every = 64;
    // Bytes a worker asks for in one read of a directory's entries (at least
    // 1024, which holds any one entry); its caps are looked at after each.
    std::size_t chunk_bytes = 32768;
    // Where other processes take work, a worker reads the entries of a
    // directory past the first stat_first as names only, up to node_names of
    // them ahead of the writer, in runs of about run_names that another
    // process may take whole: on a shared file system the lookups in one
    // directory go one at a time on each host, so only other hosts can make a
    // large directory go faster.
    std::size_t stat_first = 128;
    std::size_t node_names = 65536;
    std::size_t run_names = 1024;
    // Where other processes take work, a directory whose listing is at least
    // this large (many file systems give a directory the size of its entries:
    // ext4 some 24 bytes an entry, so some ten thousand entries) is never
    // handed off whole: it is read here, and its runs go to every process,
    // instead of waiting behind one host's lookups.
    std::size_t large_listing = std::size_t{256} << 10;
};

}  // namespace walk

#endif

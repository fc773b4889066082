// treescan-mpi: the scan of treescan, on many hosts at once. Launched by
// mpirun; rank 0 writes the stream that treescan would write for the same
// arguments, and every rank reads.
#include <libgen.h>  // the POSIX basename
#include <mpi.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileinfo/command_line.h"
#include "fileinfo/output_buffer.h"
#include "fileinfo/pipeline.h"
#include "fileinfo/scan_listing.h"
#include "fileinfo/walker.h"
#include "scanmpi/coordinator.h"
#include "scanmpi/link.h"
#include "scanmpi/servicer.h"
#include "scanmpi/timeline.h"

namespace {

// The usage text ends the process through exit, which must not leave MPI open.
void finalize() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (!finalized) MPI_Finalize();
}

[[noreturn]] void end(int status) {
    outClose();
    finalize();
    std::_Exit(status);
}

// A write of rank 0 failed, and its message is out: every rank ends.
[[noreturn]] void abortJob(int status) {
    MPI_Abort(MPI_COMM_WORLD, status);
    std::_Exit(status);
}

// Rank 0 opens the -o file, and under -c reads back the scan it holds;
// every rank learns what then.
Opened openOutputOnRankZero(const Options &options, int argc, char **argv, int rank,
                            Continuation &from) {
    int opened = rank == 0 ? static_cast<int>(openOutput(options, argc, argv, from)) : 0;
    MPI_Bcast(&opened, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return static_cast<Opened>(opened);
}

// Rank 0 reads the patterns of -E and -X (a -X file need not be on every
// host) and every rank takes them, in the same order. False, on every rank,
// when rank 0 could not (it has said why).
bool sharePatterns(Options &options, int rank) {
    int loaded = rank != 0 || loadPatterns(options) ? 1 : 0;
    MPI_Bcast(&loaded, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (loaded == 0) return false;
    std::string all;  // each pattern and a NUL
    if (rank == 0) {
        for (const std::string &pattern : options.scope.patterns.all()) {
            all += pattern;
            all.push_back('\0');
        }
    }
    unsigned long long size = all.size();
    MPI_Bcast(&size, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
    all.resize(static_cast<std::size_t>(size));
    constexpr std::size_t kPiece = std::size_t{1} << 30;  // MPI counts in ints
    for (std::size_t at = 0; at < all.size(); at += kPiece) {
        const std::size_t piece = std::min(kPiece, all.size() - at);
        MPI_Bcast(all.data() + at, static_cast<int>(piece), MPI_CHAR, 0, MPI_COMM_WORLD);
    }
    if (rank != 0) {
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t end = all.find('\0', at);
            options.scope.patterns.add(std::string_view(all).substr(at, end - at));
            at = end + 1;
        }
    }
    return true;
}

// The host of every rank, known to rank 0, for its messages.
std::vector<std::string> gatherHosts(int rank, int size) {
    constexpr int kName = 256;
    char name[kName] = {};
    gethostname(name, kName - 1);
    std::vector<char> all(
        rank == 0 ? static_cast<std::size_t>(kName) * static_cast<std::size_t>(size) : 1);
    MPI_Gather(name, kName, MPI_CHAR, all.data(), kName, MPI_CHAR, 0, MPI_COMM_WORLD);
    std::vector<std::string> hosts;
    if (rank == 0) {
        for (int r = 0; r < size; ++r)
            hosts.emplace_back(all.data() + static_cast<std::size_t>(r) * kName);
    }
    return hosts;
}

// Whether mpirun, the parent of rank 0 on its host, writes its standard output
// and standard error to one place (2>&1, a terminal). mpirun forwards a rank's
// two streams apart and does not keep their order; rank 0 then writes its
// messages among its lines itself, which keeps each in its place.
bool oneDestination() {
    const std::string fds = "/proc/" + std::to_string(getppid()) + "/fd/";
    struct stat out {
    }, err{};
    return stat((fds + "1").c_str(), &out) == 0 && stat((fds + "2").c_str(), &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// TREESCAN_TIMELINE as rank 0 reads it, known to every rank: the tenths of a
// second a row of the timeline, 0 for none, -1 when it is not valid (rank 0
// says so).
int timelineOfRankZero(int rank) {
    int tenths = 0;
    if (rank == 0) {
        unsigned read = 0;
        std::string invalid;
        if (scanmpi::readTimeline(read, invalid)) {
            tenths = static_cast<int>(read);
        } else {
            reportError("treescan-mpi: TREESCAN_TIMELINE", "invalid value '" + invalid + "'");
            tenths = -1;
        }
    }
    MPI_Bcast(&tenths, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return tenths;
}

// Rank 0: the scan itself, with the other ranks' help.
int writeScan(int argc, char **argv, const Options &options, const Continuation &from,
              unsigned threads, int size, std::vector<std::string> hosts, unsigned timeline_tenths) {
    std::unique_ptr<scanmpi::Timeline> timeline;
    if (timeline_tenths > 0) timeline = std::make_unique<scanmpi::Timeline>(hosts, timeline_tenths);
    scanmpi::Link link;
    // Messages go among the lines only where both go to one place anyway.
    const bool messages_among_lines = !options.writesFile() && oneDestination();
    scanmpi::Coordinator coordinator(link, std::move(hosts), messages_among_lines);
    if (timeline) coordinator.keepTimeline(*timeline);
    ScanListing listing(options.settings, coordinator);
    WalkOptions walk_options{options.recurse, threads};
    walk_options.scope = &options.scope;
    Walker walker(listing, walk_options);
    if (size > 1) coordinator.start(walker.pipeline());
    // A scan that goes on counts what the file holds, and has its header.
    listing.add(from.counts);
    if (options.settings.verbose && from.keep == 0) listing.printHeader();
    const int status = scanOperands(argc, argv, options, listing, walker, from);
    if (options.settings.verbose) listing.printTrailer();
    // The file is kept, or the job ends, before any rank is told the status.
    outClose();
    if (size > 1) coordinator.stop(status);
    if (timeline) timeline->report();
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
    std::atexit(finalize);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    std::vector<std::string> hosts = gatherHosts(rank, size);
    signal(SIGXFSZ, SIG_IGN);
    setFatalEnd(abortJob);

    std::string invoked = argc > 0 ? argv[0] : "treescan-mpi";
    const char *prog = basename(invoked.data());
    setProgramName("treescan-mpi");
    if (provided < MPI_THREAD_SERIALIZED) {
        if (rank == 0)
            reportError("treescan-mpi", "MPI cannot be used from more than one thread here");
        end(1);
    }
    // Every rank reads the same command line; only rank 0 says what is wrong with it.
    std::string invalid;
    const unsigned threads = readingThreads(invalid);
    if (threads == 0) {
        if (rank == 0)
            reportError("treescan-mpi: TREESCAN_THREADS", "invalid value '" + invalid + "'");
        end(1);
    }
    const int timeline_tenths = timelineOfRankZero(rank);
    if (timeline_tenths < 0) end(1);
    Options options;
    if (argc <= 1 || !parseOptions(argc, argv, options)) {
        if (rank == 0) usage(prog);
        end(1);
    }
    if (!sharePatterns(options, rank)) end(1);
    Continuation from;
    switch (openOutputOnRankZero(options, argc, argv, rank, from)) {
        case Opened::kFailed:
            end(1);
        case Opened::kComplete:
            end(0);
        case Opened::kScan:
            break;
    }
    if (rank == 0) {
        end(writeScan(argc, argv, options, from, threads, size, std::move(hosts),
                      static_cast<unsigned>(timeline_tenths)));
    }
    if (timeline_tenths > 0) walk::meterRequests();
    scanmpi::Link link;
    scanmpi::Servicer servicer(link, options, threads, rank, argv + options.first_operand,
                               static_cast<std::size_t>(argc - options.first_operand),
                               timeline_tenths > 0);
    end(servicer.run());
}

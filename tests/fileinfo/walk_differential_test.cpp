// The walk, randomized: trees of random shapes, walked in this process with
// random limits of the read-ahead, threads, descriptor limits and other
// walkers taking parts of the work; and scanned by the programs, straight or
// through the tests' FUSE file system (slow, and failing directory reads where
// asked), under random descriptor limits with random numbers of threads and of
// ranks of treescan-mpi. Every stream, and every walk's events, must be what
// one thread writes. The two go on for TREESCAN_DIFFERENTIAL_SECONDS in all
// (by default as long as the build sets: a few minutes, less under the
// sanitizers); a failure names its seed, and TREESCAN_DIFFERENTIAL_SEED replays
// that one round. TREESCAN_DIFFERENTIAL_BUILD names another build folder whose
// programs are then the ones scanned.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/fuse_mount.h"
#include "scan_fixture.h"
#include "tree_shapes.h"
#include "walk_events.h"

namespace {

using testing_support::TempTree;

// What one round does, all of it from its seed.
struct Round {
    std::uint64_t seed = 0;
    std::string shape;  // what the tree holds, for the failure message
    bool fuse = false;
    long delay_us = 0;
    std::string fail_readdir;  // a rule of the FUSE server, or ""
    std::string option_word;
    std::vector<std::string> patterns;  // each given with -E
    rlim_t nofile = 0;
    unsigned threads = 1;
    unsigned ranks = 0;  // 0: treescan itself

    std::string describe() const {
        std::ostringstream out;
        out << "seed " << seed << " (TREESCAN_DIFFERENTIAL_SEED=" << seed << "): tree " << shape
            << ", " << (fuse ? "FUSE, " + std::to_string(delay_us) + " us" : std::string("direct"))
            << (fail_readdir.empty() ? "" : ", failing " + fail_readdir) << ", " << option_word;
        for (const std::string &pattern : patterns) out << " -E " << pattern;
        out << ", ulimit -n " << nofile << ", " << threads << " threads, "
            << (ranks == 0 ? std::string("treescan") : std::to_string(ranks) + " ranks");
        return out.str();
    }
};

std::string program(const char *name, const char *built) {
    const char *other = std::getenv("TREESCAN_DIFFERENTIAL_BUILD");
    return other != nullptr && *other != '\0' ? std::string(other) + "/" + name : built;
}

bool mpiAvailable() {
#ifdef TREESCAN_MPI_PATH
    return access("/usr/bin/mpirun", X_OK) == 0;
#else
    return false;
#endif
}

// Fills t with one to five parts of random shapes and sizes, each in a
// folder of its own, in t or inside an earlier part (a deep chain inside a
// large directory, say); the large ones may land anywhere in walk order.
std::string buildTree(const TempTree &tree, std::mt19937_64 &random, bool slow) {
    // A slow file system gets smaller trees: the single-threaded walk that
    // every round is compared with reads them too.
    const int scale = slow ? 4 : 1;
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    std::string shape;
    std::vector<std::string> folders{"t"};
    const int parts = pick(1, 5);
    for (int part = 0; part < parts; ++part) {
        const int in = pick(0, 2) == 0 ? pick(0, static_cast<int>(folders.size()) - 1) : 0;
        const std::string at = folders[static_cast<std::size_t>(in)] + "/" +
                               (pick(0, 3) == 0 ? "p\n|" : "p") + std::to_string(part);
        tree.dir(at);
        folders.push_back(at);
        if (in > 0) shape += " in part " + std::to_string(in - 1) + ":";
        switch (pick(0, 3)) {
            case 0: {
                // From a few directories of many files to thousands of nearly
                // empty ones, whose openings race for the descriptors.
                const int dirs = pick(2, 12000 / scale), files = pick(0, std::min(60, 3000 / dirs));
                shapes::wide(tree, at, dirs, files);
                shape += " wide(" + std::to_string(dirs) + "x" + std::to_string(files) + ")";
                break;
            }
            case 1: {
                const int levels = pick(2, 400 / scale);
                shapes::deep(tree, at, levels);
                shape += " deep(" + std::to_string(levels) + ")";
                break;
            }
            case 2:
                shapes::hostile(tree, at);
                shape += " hostile";
                break;
            default: {
                const int files = pick(200, 12000 / scale), subdirs = pick(0, 30);
                shapes::large(tree, at, files, subdirs);
                shape += " large(" + std::to_string(files) + "+" + std::to_string(subdirs) + ")";
            }
        }
    }
    return shape;
}

testing_support::RunResult scan(const Round &round, const std::string &operand, bool reference) {
    testing_support::RunOptions options;
    options.limits.push_back({RLIMIT_NOFILE, round.nofile});
    std::vector<std::string> command{program("treescan", TREESCAN_PATH)};
    if (reference) {
        options.env.push_back("TREESCAN_THREADS=1");
    } else {
        options.env.push_back("TREESCAN_THREADS=" + std::to_string(round.threads));
#ifdef TREESCAN_MPI_PATH
        if (round.ranks > 0) {
            command = {RUN_MPI_PATH, std::to_string(round.ranks),
                       program("treescan-mpi", TREESCAN_MPI_PATH)};
        }
#endif
    }
    std::vector<std::string> args{round.option_word};
    for (const std::string &pattern : round.patterns) args.insert(args.end(), {"-E", pattern});
    args.push_back(operand);
    return runScannerCommand(command, args, options);
}

// The lines of a stream of messages, in order: mpirun forwards standard error
// apart from standard output, and the ranks' messages reach it in any order.
std::vector<std::string> sortedLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

void runRound(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Round round;
    round.seed = seed;
    round.fuse = pick(0, 1) == 1;
    round.delay_us = round.fuse ? std::vector<long>{0, 10, 40}[static_cast<std::size_t>(pick(0, 2))] : 0;
    TempTree tree;
    tree.dir("t");
    round.shape = buildTree(tree, random, round.delay_us > 0);
    {
        // The first reading of a directory may set its access time: one walk
        // beforehand lets every scan of the round see the same times.
        testing_support::RunOptions settle;
        settle.stdout_path = "/dev/null";
        testing_support::runProgram(TREESCAN_PATH, {"-lr", tree.path("t")}, settle);
    }
    round.option_word = std::vector<std::string>{"-lr", "-lrg", "-lrae", "-lrge", "-lrxe"}[static_cast<std::size_t>(pick(0, 4))];
    // Half of the rounds leave parts out, which the readers ahead of the
    // writer and the other ranks must leave out alike: names the shapes make,
    // and paths.
    const std::vector<std::string> patterns = {"sub", "d1*", "side", "level", "f1?", "*e*",
                                               "p1", "empty", "p0/d2", "*/level/level/side"};
    const bool leaves_out = pick(0, 1) == 1;
    for (int count = leaves_out ? pick(1, 3) : 0; count > 0; --count) {
        round.patterns.push_back(patterns[static_cast<std::size_t>(pick(0, 9))]);
    }
    round.nofile = static_cast<rlim_t>(pick(16, 64));
    // As many threads as treescan starts by itself, half of the time.
    round.threads = pick(0, 1) == 0 ? 16 : static_cast<unsigned>(pick(1, 16));
    round.ranks = mpiAvailable() ? static_cast<unsigned>(pick(0, 4)) : 0;

    std::vector<std::string> fuse_options;
    std::unique_ptr<testing_support::FuseMount> mount;
    std::string operand = tree.path("t");
    if (round.fuse) {
        fuse_options = {"--delay-us", std::to_string(round.delay_us)};
        if (pick(0, 3) == 0) {
            // Every reading of the first part fails after a few entries.
            round.fail_readdir = "EIO:" + std::to_string(pick(2, 300)) + ":always:p0";
            fuse_options.insert(fuse_options.end(), {"--fail-readdir", round.fail_readdir});
        }
        tree.dir("mnt");
        std::string why_not;
        mount = testing_support::FuseMount::start(tree.path("t"), tree.path("mnt"), fuse_options,
                                                  why_not);
        if (!mount) {
            round.fuse = false;
            round.fail_readdir.clear();
        } else {
            operand = tree.path("mnt");
        }
    }
    SCOPED_TRACE(round.describe());
    const testing_support::RunResult expected = scan(round, operand, true);
    const testing_support::RunResult actual = scan(round, operand, false);
    ASSERT_GT(expected.out.size(), 0u) << expected.err;
    EXPECT_EQ(actual.exit_code, expected.exit_code) << actual.err;
    EXPECT_TRUE(actual.out == expected.out)
        << "streams differ from byte "
        << std::mismatch(actual.out.begin(), actual.out.end(), expected.out.begin(),
                         expected.out.end())
                   .first -
               actual.out.begin()
        << " of " << expected.out.size() << "; messages: " << actual.err;
    if (round.ranks == 0) {
        EXPECT_EQ(actual.err, expected.err);
    } else {
        EXPECT_EQ(sortedLines(actual.err), sortedLines(expected.err));
    }
}

// The soft descriptor limit, set for as long as the object lives.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit tight = saved_;
        tight.rlim_cur = std::min(soft, saved_.rlim_max);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

  private:
    struct rlimit saved_ {};
};

// A walk whose read-ahead the writer drives itself: at each entry it lets a
// worker's work go on a step (serviceOne) or hands a part of the walk to
// another walker, which walks it at once, a few times in a random order. Every stage of
// the pipeline meets the writer in orders the seed picks, the same each time.
walk_events::Walk drivenWalk(const std::vector<std::string> &operands, walk::Limits limits,
                             std::mt19937_64 &random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    walk_events::Recorder recorder;
    WalkOptions options{true, 1};
    options.limits = limits;
    options.outside_readers = true;
    Walker walker(recorder, options);
    walk::Pipeline &pipeline = walker.pipeline();
    // As many takers as there are hosts: the last runs of a directory are cut.
    pipeline.acceptHandoffs([](std::uint64_t task) { ADD_FAILURE() << "cancelled " << task; },
                            static_cast<std::size_t>(pick(1, 4)));
    walk_events::Recorder other_recorder;
    Walker other(other_recorder, {true, 1, std::uint64_t{1} << 32});
    std::map<std::uint64_t, std::string> tasks;
    auto handOff = [&] {
        // A run of the largest directory, as a rank's second task is, or the earliest part.
        std::optional<walk::Handoff> task = pipeline.handOff({}, pick(0, 2) == 0);
        if (!task) return false;
        other_recorder.events.clear();
        EXPECT_EQ(other.processTask(*task, operands[task->operand].c_str()),
                  Walker::TaskResult::kDone);
        tasks[task->task] = other_recorder.events;
        return true;
    };
    recorder.on_entry = [&](std::string_view, const struct stat &st) {
        for (int steps = pick(0, 4); steps > 0; --steps) {
            if (pick(0, 1) == 0) {
                pipeline.serviceOne();
            } else {
                handOff();
            }
        }
        // Now and then, just before the writer enters a directory, others
        // take all there is: what they leave of it may be due to be read on.
        if (S_ISDIR(st.st_mode) && pick(0, 3) == 0) {
            while (handOff()) {
            }
        }
    };
    walk_events::Walk result;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        errno = 0;
        const int status = walker.processDir(nullptr, operands[i].c_str(), i);
        result.results.push_back(status == 0 ? 0 : errno);
    }
    result.events = walk_events::expandTasks(recorder.events, tasks);
    result.ahead_after = pipeline.readAheadBytes();
    return result;
}

// A walk in this process with random limits of its read-ahead, against the
// single-threaded walk of the same tree: read ahead by threads, or driven by
// the writer itself.
void walkRound(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    auto pick = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    TempTree tree;
    tree.dir("t");
    const std::string shape = buildTree(tree, random, false);
    walk::Limits limits;
    limits.read_ahead_bytes = pick(16, 1024) << 10;
    limits.node_entries = pick(4, 4096);
    limits.publish_every = pick(1, 64);
    limits.chunk_bytes = std::size_t{1024} << pick(0, 5);
    limits.stat_first = pick(1, 256);
    limits.node_names = pick(8, 4096);
    limits.run_names = pick(2, 256);
    // In half the rounds small directories count as large (on a file system
    // that gives a directory a block, all of them), never handed off whole:
    // the writer waits on one while workers read its names and other walkers
    // take its runs.
    if (pick(0, 1) == 1) limits.large_listing = pick(1, 64) << 6;
    const bool driven = pick(0, 1) == 1;
    const auto threads = static_cast<unsigned>(pick(2, 16));
    const auto ranks = static_cast<unsigned>(pick(0, 3));
    // Other walkers on threads share this process's descriptors, which a real
    // rank would not.
    const rlim_t nofile = driven || ranks == 0 ? static_cast<rlim_t>(pick(20, 64)) : 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TREESCAN_DIFFERENTIAL_SEED=" +
                 std::to_string(seed) + "): tree" + shape + ", " +
                 (driven ? std::string("read ahead as the writer drives it")
                         : std::to_string(threads) + " threads, " + std::to_string(ranks) +
                               " other walkers") +
                 ", descriptors " +
                 (nofile ? std::to_string(nofile) : std::string("as they are")) +
                 ", read-ahead " + std::to_string(limits.read_ahead_bytes) + " bytes, " +
                 std::to_string(limits.node_entries) + " a directory, runs of " +
                 std::to_string(limits.run_names) + " of " + std::to_string(limits.node_names) +
                 " names after " + std::to_string(limits.stat_first) + ", shown every " +
                 std::to_string(limits.publish_every) + ", read " +
                 std::to_string(limits.chunk_bytes) + " bytes at a time");
    const std::vector<std::string> operands{tree.path("t")};
    const walk_events::Walk single = walk_events::walk(operands, 1, true);
    walk_events::Walk parallel;
    {
        std::unique_ptr<DescriptorLimit> tight;
        if (nofile != 0) tight = std::make_unique<DescriptorLimit>(nofile);
        parallel = driven ? drivenWalk(operands, limits, random)
                          : walk_events::walk(operands, threads, true, ranks, limits);
    }
    EXPECT_EQ(parallel.results, single.results);
    EXPECT_EQ(parallel.ahead_after, 0u);
    EXPECT_TRUE(parallel.events == single.events)
        << "events differ from byte "
        << std::mismatch(parallel.events.begin(), parallel.events.end(), single.events.begin(),
                         single.events.end())
                   .first -
               parallel.events.begin();
}

std::uint64_t variable(const char *name, std::uint64_t otherwise) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

// Runs round with one seed after another for share of the time, or the one
// seed asked for.
void rounds(void (*round)(std::uint64_t), double share) {
    if (const char *replay = std::getenv("TREESCAN_DIFFERENTIAL_SEED"); replay && *replay) {
        round(std::strtoull(replay, nullptr, 10));
        return;
    }
    const auto seconds = static_cast<long>(
        share * static_cast<double>(variable("TREESCAN_DIFFERENTIAL_SECONDS", DIFFERENTIAL_SECONDS)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::uint64_t base = std::uint64_t{std::random_device{}()} * 1000003u;
    int done = 0;
    for (std::uint64_t seed = base; std::chrono::steady_clock::now() < until; ++seed) {
        round(seed);
        ++done;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(done, 0);
    std::printf("%d rounds in %ld s\n", done, seconds);
}

TEST(WalkDifferential, InProcessLimitsThreadsAndWalkers) {
    rounds(walkRound, 1.0 / 3);
}

TEST(WalkDifferential, ProgramsLimitsThreadsAndRanks) {
    rounds(runRound, 2.0 / 3);
}

}  // namespace

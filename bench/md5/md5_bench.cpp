// MD5 throughput against the yardsticks the module has to keep up with:
// OpenSSL's one-shot EVP digest for memory, and md5sum for a file in the page
// cache. The ratios printed at the end come from this run's measurements.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "md5/md5.h"

extern char **environ;

namespace {

constexpr size_t kFileSize = size_t{1} << 30;
constexpr size_t kChunk = size_t{1} << 20;

std::vector<unsigned char> Payload(size_t n) {
    std::mt19937 rng(1321);
    std::vector<unsigned char> v(n);
    for (unsigned char &b : v) b = static_cast<unsigned char>(rng());
    return v;
}

void BM_MD5FromData(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<unsigned char> data = Payload(n);
    char out[33];
    for (auto _ : state) {
        benchmark::DoNotOptimize(MD5FromData(data.data(), static_cast<uint32_t>(n), out, 32));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_OpenSslEvpMd5(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<unsigned char> data = Payload(n);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_Digest(data.data(), n, md, &md_len, EVP_md5(), nullptr));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Path of the 1 GiB file once made; main removes it.
std::string g_big_file;

// Makes the 1 GiB file and reads it through once so that both file benchmarks
// find it in the page cache. Empty if it could not be made.
std::string MakeBigFile() {
    const char *dir = std::getenv("MD5_BENCH_DIR");
    std::string p = std::string(dir != nullptr ? dir : "/tmp") + "/md5-bench-XXXXXX";
    const int fd = mkstemp(&p[0]);
    if (fd < 0) return std::string();
    std::vector<unsigned char> chunk = Payload(kChunk);
    bool ok = true;
    for (size_t i = 0; ok && i < kFileSize / kChunk; ++i) {
        std::memcpy(chunk.data(), &i, sizeof i);  // no two chunks alike
        ok = write(fd, chunk.data(), kChunk) == static_cast<ssize_t>(kChunk);
    }
    close(fd);
    char out[33];
    if (!ok || MD5FromFile(p.c_str(), out, 32) == nullptr) {
        unlink(p.c_str());
        return std::string();
    }
    return p;
}

const std::string &BigFile() {
    static const bool made = (g_big_file = MakeBigFile(), true);
    (void)made;
    return g_big_file;
}

// Runs md5sum on path with its output discarded; true if it succeeded.
bool RunMd5sum(const std::string &path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>("md5sum"), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid;
    const int rc = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_MD5FromFile(benchmark::State &state) {
    const std::string &path = BigFile();
    if (path.empty()) state.SkipWithError("could not make the 1 GiB file");
    char out[33];
    for (auto _ : state) {
        if (MD5FromFile(path.c_str(), out, 32) == nullptr) {
            state.SkipWithError("MD5FromFile failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Md5sum(benchmark::State &state) {
    const std::string &path = BigFile();
    if (path.empty()) state.SkipWithError("could not make the 1 GiB file");
    for (auto _ : state) {
        if (!RunMd5sum(path)) {
            state.SkipWithError("md5sum failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_MD5FromData)->Arg(16384)->Arg(64);
BENCHMARK(BM_OpenSslEvpMd5)->Arg(16384)->Arg(64);
BENCHMARK(BM_MD5FromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Which clock a ratio compares: in-process work is timed by the CPU time of
// the thread, which load on the machine disturbs least; a subprocess can only
// be timed by the wall clock, and so the file digests are compared by it.
enum class Clock { kCpu, kWall };

// Console output as usual, plus the time per iteration of every run, keyed by
// function and argument, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            std::string key = r.run_name.function_name;
            if (!r.run_name.args.empty()) key += "/" + r.run_name.args;
            const double n = static_cast<double>(r.iterations);
            cpu_[key].push_back(r.cpu_accumulated_time / n);
            wall_[key].push_back(r.real_accumulated_time / n);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Median seconds per iteration over the repetitions, or 0 if the
    // benchmark did not run.
    double Seconds(const std::string &key, Clock clock) const {
        const auto &times = clock == Clock::kCpu ? cpu_ : wall_;
        const auto it = times.find(key);
        if (it == times.end()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

  private:
    std::map<std::string, std::vector<double>> cpu_, wall_;
};

void PrintRatio(const RatioReporter &rep, const char *what, const std::string &ours,
                const std::string &theirs, const char *yardstick, double target, Clock clock) {
    const double t_ours = rep.Seconds(ours, clock), t_theirs = rep.Seconds(theirs, clock);
    if (t_ours <= 0 || t_theirs <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    const double ratio = t_theirs / t_ours;
    std::printf("%s: %.2fx %s (target >= %.2fx)%s\n", what, ratio, yardstick, target,
                ratio >= target ? "" : "  BELOW TARGET");
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n");
    PrintRatio(reporter, "MD5FromData 16KiB", "BM_MD5FromData/16384", "BM_OpenSslEvpMd5/16384",
               "OpenSSL EVP", 0.95, Clock::kCpu);
    PrintRatio(reporter, "MD5FromData 64B", "BM_MD5FromData/64", "BM_OpenSslEvpMd5/64",
               "OpenSSL EVP", 2.0, Clock::kCpu);
    PrintRatio(reporter, "MD5FromFile 1GiB", "BM_MD5FromFile", "BM_Md5sum", "md5sum", 1.0,
               Clock::kWall);

    if (!g_big_file.empty()) unlink(g_big_file.c_str());
    benchmark::Shutdown();
    return 0;
}

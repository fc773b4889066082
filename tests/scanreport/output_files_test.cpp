// The files treescan-report writes: whatever the name stands for, what
// arrives there is the report, and nothing else is harmed. A regular file or
// a new name is replaced whole, a link is written through, a device, FIFO,
// socket or standard output is written directly; an output that is the scan
// or another output is refused, and a run that fails or is killed leaves
// every old output as it was and no temporary behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/run_program.h"
#include "../support/temp_tree.h"

extern char **environ;

namespace {

using testing_support::runProgram;

constexpr int kTrouble = 2;

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t typeOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

std::vector<std::string> namesIn(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// What a reader of a FIFO, or the peer of a listening socket, receives, read
// on a thread of its own until release() once the writer is gone. It never
// waits for a writer that does not come: an output that replaced the FIFO or
// the socket is a failure to see, not a test that hangs.
class Receiver {
  public:
    Receiver(const std::string &path, bool socket) {
        if (socket) {
            listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            path.copy(address.sun_path, sizeof address.sun_path - 1);
            bind(listening_, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            listen(listening_, 1);
        } else {
            mkfifo(path.c_str(), 0644);
            // Read and write: the open does not wait, and the end never comes early.
            in_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
        }
        thread_ = std::thread([this] { receive(); });
    }
    ~Receiver() {
        if (thread_.joinable()) release();
        if (listening_ >= 0) close(listening_);
        if (in_ >= 0) close(in_);
    }

    std::string release() {
        stop_ = true;
        thread_.join();
        return data_;
    }

  private:
    void receive() {
        for (;;) {
            if (in_ < 0) in_ = accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK);
            char block[4096];
            const ssize_t got = in_ >= 0 ? read(in_, block, sizeof block) : -1;
            if (got > 0) {
                data_.append(block, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0 || stop_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int listening_ = -1;
    int in_ = -1;
    std::atomic<bool> stop_{false};
    std::string data_;
    std::thread thread_;
};

class OutputFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.dir("t");
        for (int i = 0; i < 300; ++i) tree.file("t/file-" + std::to_string(i), "x");
        testing_support::RunOptions options;
        options.stdout_path = tree.path("keep.scan");
        writeFile(options.stdout_path, "");
        options.cwd = tree.root();
        ASSERT_EQ(runProgram(TREESCAN_PATH, {"-lr", "t"}, options).exit_code, 0);
        const auto reference = report({"--ncdu", "ref.json", "keep.scan"});
        ASSERT_EQ(reference.exit_code, 0) << reference.err;
        export_ = readFile(tree.path("ref.json"));
        unlink(tree.path("ref.json").c_str());
    }

    testing_support::RunResult report(const std::vector<std::string> &args,
                                      testing_support::RunOptions options = {}) const {
        options.cwd = tree.root();
        return runProgram(TREESCAN_REPORT_PATH, args, options);
    }

    testing_support::TempTree tree;
    std::string export_;  // what --ncdu writes for keep.scan
};

// A character device of the memory driver (3: null, 7: full) at name; where
// devices cannot be made, a link to the system's.
void device(const testing_support::TempTree &tree, const std::string &name, unsigned minor) {
    if (mknod(tree.path(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return;
    tree.symlink(minor == 3 ? "/dev/null" : "/dev/full", name);
}

struct Kind {
    const char *what;
    std::string name;                                                // as given to --ncdu
    std::function<void(const testing_support::TempTree &)> prepare;  // makes the name
    mode_t type_after;      // what the name still is (lstat), 0 when not checked
    std::string read_back;  // the file holding what arrived; "" for none
    const char *message;    // the failure, or null
};

TEST_F(OutputFiles, EveryKindOfNameIsWrittenAsTheShellWouldWriteIt) {
    using testing_support::TempTree;
    const std::string long_name(250, 'n');  // its temporary must still fit NAME_MAX
    const mode_t created = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }();
    const std::vector<Kind> kinds = {
        {"a new name", "new.json", [](const TempTree &) {}, S_IFREG, "new.json", nullptr},
        {"an existing file", "old.json", [](const TempTree &t) { t.file("old.json", "old", 0640); },
         S_IFREG, "old.json", nullptr},
        {"a link to a file", "link.json",
         [](const TempTree &t) {
             t.file("target.json", "old");
             t.symlink("target.json", "link.json");
         },
         S_IFLNK, "target.json", nullptr},
        {"a dangling link", "dangling.json",
         [](const TempTree &t) { t.symlink("made.json", "dangling.json"); }, S_IFLNK, "made.json",
         nullptr},
        {"a name of 250 bytes", long_name, [](const TempTree &) {}, S_IFREG, long_name, nullptr},
        {"a FIFO", "fifo", [](const TempTree &) {}, S_IFIFO, "", nullptr},
        {"a socket", "socket", [](const TempTree &) {}, S_IFSOCK, "", nullptr},
        // Devices of the test's own, so that a run that replaced them would
        // not replace the system's (as root, /dev/full was once).
        {"a character device", "null", [](const TempTree &t) { device(t, "null", 3); }, S_IFCHR, "",
         nullptr},
        {"standard output", "-", [](const TempTree &) {}, 0, "", nullptr},
        {"a full device", "full", [](const TempTree &t) { device(t, "full", 7); }, S_IFCHR, "",
         "full: write error: No space left on device"},
        {"a directory", "t", [](const TempTree &) {}, S_IFDIR, "", "t: Is a directory"},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        kind.prepare(tree);
        std::unique_ptr<Receiver> receiver;
        if (kind.type_after == S_IFIFO || kind.type_after == S_IFSOCK) {
            receiver =
                std::make_unique<Receiver>(tree.path(kind.name), kind.type_after == S_IFSOCK);
        }
        const auto result = report({"--ncdu", kind.name, "keep.scan"});
        const std::string received = receiver ? receiver->release() : "";
        if (kind.message != nullptr) {
            EXPECT_EQ(result.exit_code, kTrouble);
            EXPECT_EQ(result.err, std::string("treescan-report: ") + kind.message + "\n");
        } else {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.err, "");
        }
        if (!kind.read_back.empty()) {
            EXPECT_EQ(readFile(tree.path(kind.read_back)), export_);
        }
        if (receiver) {
            EXPECT_EQ(received, export_);
        }
        if (kind.name == "-") {
            EXPECT_EQ(result.out, export_);
        }
        // Without root the devices are links to the system's.
        if (kind.type_after != 0 && (kind.type_after != S_IFCHR || geteuid() == 0)) {
            EXPECT_EQ(typeOf(tree.path(kind.name)), kind.type_after);
        }
    }
    struct stat st;
    ASSERT_EQ(stat(tree.path("new.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, created);
    ASSERT_EQ(stat(tree.path("old.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
    const std::vector<std::string> expected_names = [&] {
        std::vector<std::string> names = {
            "dangling.json", "fifo",   "keep.scan", "link.json",   "made.json", "new.json", "null",
            "old.json",      "socket", "t",         "target.json", long_name,   "full"};
        std::sort(names.begin(), names.end());
        return names;
    }();
    EXPECT_EQ(namesIn(tree.root()), expected_names) << "a temporary was left behind";
}

struct Refusal {
    std::vector<std::string> args;  // standard input is keep.scan
    const char *message;
};

TEST_F(OutputFiles, AnOutputThatIsTheScanOrAnotherOutputIsRefused) {
    ASSERT_EQ(link(tree.path("keep.scan").c_str(), tree.path("hard.scan").c_str()), 0);
    tree.symlink("keep.scan", "link.scan");
    tree.file("x.out", "old");
    const std::string scan = readFile(tree.path("keep.scan"));
    const std::vector<Refusal> refusals = {
        {{"--html", "./keep.scan", "keep.scan"}, "./keep.scan: the scan cannot be overwritten"},
        {{"--ncdu", "hard.scan", "keep.scan"}, "hard.scan: the scan cannot be overwritten"},
        {{"--ncdu", "link.scan", "keep.scan"}, "link.scan: the scan cannot be overwritten"},
        {{"--html", "keep.scan"}, "keep.scan: the scan cannot be overwritten"},
        {{"--html", "x.out", "--ncdu", "./x.out", "keep.scan"},
         "--html and --ncdu name the same file"},
        {{"--html", "y.out", "--ncdu", "y.out", "keep.scan"},
         "--html and --ncdu name the same file"},
        {{"--html=t/../z.out", "--ncdu=z.out", "keep.scan"},
         "--html and --ncdu name the same file"},
        {{"--html", "-", "--text", "keep.scan"}, "--html and the text report name the same file"},
    };
    for (const Refusal &refusal : refusals) {
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" < keep.scan",
                                         TREESCAN_REPORT_PATH};
        args.insert(args.end(), refusal.args.begin(), refusal.args.end());
        testing_support::RunOptions options;
        options.cwd = tree.root();
        const auto refused = runProgram("/bin/sh", args, options);
        SCOPED_TRACE(refusal.message);
        EXPECT_EQ(refused.exit_code, kTrouble);
        EXPECT_EQ(refused.err, std::string("treescan-report: ") + refusal.message + "\n");
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_EQ(readFile(tree.path("keep.scan")), scan);
    EXPECT_EQ(readFile(tree.path("x.out")), "old");
    EXPECT_EQ(namesIn(tree.root()),
              (std::vector<std::string>{"hard.scan", "keep.scan", "link.scan", "t", "x.out"}));
}

// Starts treescan-report with args in the tree's root, its standard input a
// pipe whose write end is returned in input; signals take their default action.
pid_t startReport(const testing_support::TempTree &tree, const std::vector<std::string> &args,
                  int &input) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> words = {TREESCAN_REPORT_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_addchdir_np(&actions, tree.root().c_str());
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    input = fds[1];
    return pid;
}

TEST_F(OutputFiles, FailureOrSignalLeavesOldOutputsAndNoTemporary) {
    tree.file("r.html", "old page");
    tree.file("r.json", "old export");
    const std::vector<std::string> before = namesIn(tree.root());

    // Beyond RLIMIT_FSIZE (ulimit -f 8) the export fails part way.
    testing_support::RunOptions limited;
    limited.limits = {{RLIMIT_FSIZE, 8192}};
    const auto full = report({"--html", "r.html", "--ncdu", "r.json", "keep.scan"}, limited);
    EXPECT_EQ(full.exit_code, kTrouble);
    EXPECT_EQ(full.err, "treescan-report: r.json: write error: File too large\n");

    // Killed while it waits for the rest of the scan.
    const std::string scan = readFile(tree.path("keep.scan"));
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        int input = -1;
        const pid_t pid = startReport(tree, {"--html", "r.html", "--ncdu", "r.json"}, input);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(write(input, scan.data(), scan.size() / 2) > 0);
        for (int i = 0; i < 500 && namesIn(tree.root()).size() < before.size() + 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(namesIn(tree.root()).size(), before.size() + 2) << "no temporaries to remove";
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        close(input);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
    }
    EXPECT_EQ(namesIn(tree.root()), before);
    EXPECT_EQ(readFile(tree.path("r.html")), "old page");
    EXPECT_EQ(readFile(tree.path("r.json")), "old export");
}

}  // namespace

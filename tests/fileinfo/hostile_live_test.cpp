// A tree that changes while it is walked: another process keeps creating,
// removing and renaming files and folders in it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "scan_fixture.h"
#include "stream_checks.h"

namespace {

// Every file is called f<id>_<generation> and is <id> bytes long; every
// folder is called d<id>_<generation> and has rights 07<id % 8>0. Renames keep
// the id, so a record line can be checked against its own name.
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 1000;

// Files come into being whole: written under a temporary name that the
// checks pass over, then renamed into place.
void makeFile(const std::string &dir, const std::string &name, long id) {
    const std::string temporary = dir + "/t" + name;
    const int fd = open(temporary.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return;
    const bool sized = ftruncate(fd, id) == 0;
    close(fd);
    if (!sized || rename(temporary.c_str(), (dir + "/" + name).c_str()) != 0) {
        unlink(temporary.c_str());
    }
}

// The umask is 0 wherever folders are made, so they get their rights at once.
void makeFolder(const std::string &path, long id) {
    mkdir(path.c_str(), static_cast<mode_t>(0700 | (id % 8) << 3));
}

std::string folderName(long id, int generation) {
    return "d" + std::to_string(id) + "_" + std::to_string(generation);
}

std::string fileName(long id, int generation) {
    return "f" + std::to_string(id) + "_" + std::to_string(generation);
}

// Runs in a child until killed: random creations, removals and renames.
[[noreturn]] void mutate(const std::string &root) {
    std::mt19937 random(getpid());
    long next_id = 1000000;
    for (;;) {
        const long folder = static_cast<long>(random() % kFolders);
        const std::string dir = root + "/" + folderName(folder, 0);
        const long id = static_cast<long>(random() % kFilesPerFolder);
        const int generation = static_cast<int>(random() % 3);
        switch (random() % 6) {
            case 0:
                makeFile(dir, fileName(next_id, 0), next_id);
                ++next_id;
                break;
            case 1:
                unlink((dir + "/" + fileName(id, generation)).c_str());
                break;
            case 2:
                rename((dir + "/" + fileName(id, generation)).c_str(),
                       (dir + "/" + fileName(id, generation + 1)).c_str());
                break;
            case 3: {  // a short-lived folder with a few files
                const std::string sub = dir + "/" + folderName(next_id, 0);
                makeFolder(sub, next_id);
                for (int i = 0; i < 5; ++i)
                    makeFile(sub, fileName(next_id + 1 + i, 0), next_id + 1 + i);
                next_id += 6;
                break;
            }
            case 4: {  // rename a folder, with its contents, to another folder
                const std::string target = root + "/" + folderName((folder + 1) % kFolders, 0);
                rename((dir + "/" + folderName(id, 0)).c_str(),
                       (target + "/" + folderName(id, 1)).c_str());
                break;
            }
            case 5: {  // remove a short-lived folder
                DIR *handle = opendir(dir.c_str());
                if (handle == nullptr) break;
                while (const dirent *entry = readdir(handle)) {
                    if (entry->d_name[0] != 'd') continue;
                    const std::string sub = dir + "/" + entry->d_name;
                    const int fd = open(sub.c_str(), O_RDONLY | O_DIRECTORY);
                    if (fd >= 0) {
                        testing_support::removeContents(fd);
                        close(fd);
                    }
                    rmdir(sub.c_str());
                    break;
                }
                closedir(handle);
                break;
            }
        }
    }
}

// What is wrong with a record line whose name says what it must hold.
std::string checkAgainstName(std::string_view line) {
    const auto f = stream_checks::split(line, 12);
    const std::string path(f.back());
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name[0] == 't') return "";  // not yet in place
    const long id = std::atol(name.c_str() + 1);
    if (f[0] == "32768" && name[0] == 'f' && f[8] != std::to_string(id)) {
        return "file with another size than its name says";
    }
    if (f[0] == "16384" && name[0] == 'd') {
        char rights[16];
        std::snprintf(rights, sizeof rights, "%04o", static_cast<unsigned>(0700 | (id % 8) << 3));
        if (f[1] != rights) return "folder with other rights than its name says";
    }
    return "";
}

// Stops the mutating child however the test ends.
struct Mutator {
    pid_t pid = -1;
    ~Mutator() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(LiveTree, WalksStayWellFormedWhileTheTreeChanges) {
    const mode_t old_umask = umask(0);
    testing_support::TempTree tree;
    for (long folder = 0; folder < kFolders; ++folder) {
        const std::string dir = tree.path(folderName(folder, 0));
        makeFolder(dir, folder);
        for (long id = 0; id < kFilesPerFolder; ++id) makeFile(dir, fileName(id, 0), id);
    }
    umask(old_umask);
    Mutator mutator;
    mutator.pid = fork();
    ASSERT_GE(mutator.pid, 0);
    if (mutator.pid == 0) {
        umask(0);
        mutate(tree.root());
    }

    int runs_with_changes = 0;
    for (int run = 0; run < 20; ++run) {
        const auto result = runScanner({"-lr", tree.root()}, {});
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_code, 0);
        std::size_t start = 0, lines = 0;
        bool trailer = false;
        while (start < result.out.size()) {
            const auto end = result.out.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            const std::string_view line(result.out.data() + start, end - start);
            start = end + 1;
            if (line[0] == '@') {
                trailer = line == "@files|dir|other|bytes";
                continue;
            }
            if (trailer) continue;
            ++lines;
            ASSERT_EQ(stream_checks::checkLine(line, false), "") << line;
            if (line[0] != '0') {
                ASSERT_EQ(checkAgainstName(line), "") << line;
            } else {
                // A vanished entry: reported as gone, never as something else.
                EXPECT_NE(line.find("|2|No such file or directory|"), std::string_view::npos)
                    << line;
            }
        }
        EXPECT_GT(lines, 40000u);
        if (!result.err.empty() || result.out.find("\n0|") != std::string::npos) {
            ++runs_with_changes;
        }
        for (std::size_t at = 0; at < result.err.size();) {
            const auto end = result.err.find('\n', at);
            const std::string message = result.err.substr(at, end - at);
            EXPECT_NE(message.find(": No such file or directory"), std::string::npos) << message;
            at = end + 1;
        }
    }
    RecordProperty("runs_that_met_a_change", runs_with_changes);
}

}  // namespace

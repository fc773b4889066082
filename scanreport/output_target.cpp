/*
 * Finds what each output name would write before anything is written, and refuses outputs that are
 * the scan itself or each other. findTarget follows a name's symbolic links itself, then stats the
 * name to classify it as a new name, a regular file, a stream, a socket or standard output. A file
 * is identified by its device and inode, and a new name by its directory's device and inode plus
 * the name in it. refuseSharedFiles runs findTarget on every output given, then compares each
 * result with the scan and with every earlier output.
 */
#include "scanreport/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "scanreport/report_failure.h"

namespace {

// As many as the kernel follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;

// "a/b" gives "a", "b" gives "." and "/b" gives "/".
std::string directoryOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Empty when path ends in '/', which findTarget reports as EISDIR.
std::string nameOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name that name's last component leads to through symbolic links: the
// file that opening name would write, or create.
std::string followLinks(const std::string &name) {
    // At most kMostLinks + 1 lstat calls. A missing file or anything but a link ends the walk, so
    // a dangling link yields the name it points at.
    std::string path = name;
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length < 0) failWithErrno(name, errno);
        // A result that fills the whole buffer may have been cut off, so it is refused rather than
        // followed.
        if (static_cast<std::size_t>(length) == sizeof link) failWithErrno(name, ENAMETOOLONG);
        const std::string target(link, static_cast<std::size_t>(length));
        // A relative target counts from the link's own directory: a link "d/out" to "../r" becomes
        // "d/../r".
        path = target[0] == '/' ? target : directoryOf(path) + "/" + target;
    }
    failWithErrno(name, ELOOP);
}

void identify(OutputTarget &target, const struct stat &st) {
    // A character device stays unidentified, so sameFileAs never matches it, though its device and
    // inode are still kept.
    target.identified = !S_ISCHR(st.st_mode);
    target.device = st.st_dev;
    target.inode = st.st_ino;
}

OutputTarget standardOutput() {
    OutputTarget target;
    target.kind = OutputTarget::Kind::kStandardOutput;
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0) identify(target, st);
    return target;
}

// An existing file, as stat through name found it.
OutputTarget existingTarget(const std::string &name, const std::string &path,
                            const struct stat &st) {
    OutputTarget target;
    target.path = path;
    identify(target, st);
    if (S_ISDIR(st.st_mode)) failWithErrno(name, EISDIR);
    if (S_ISSOCK(st.st_mode)) {
        target.kind = OutputTarget::Kind::kSocket;
    } else if (!S_ISREG(st.st_mode)) {
        target.kind = OutputTarget::Kind::kStream;
    } else {
        // Replaced by rename, unless the links lead nowhere that a name can
        // say (/dev/stdout is /proc/self/fd/1, "pipe:[...]"): then written
        // in place, as the shell would.
        struct stat found;
        // The followed path must stat to the same device and inode as the name. A link through a
        // name that leads nowhere else fails this, and the file is written in place.
        const bool named = stat(path.c_str(), &found) == 0 && found.st_dev == st.st_dev &&
                           found.st_ino == st.st_ino;
        target.kind = named ? OutputTarget::Kind::kRegular : OutputTarget::Kind::kStream;
        target.mode = st.st_mode & 07777;
    }
    // A stream or socket is opened through the name as given, not the followed path.
    if (target.kind != OutputTarget::Kind::kRegular) target.path = name;
    return target;
}

}  // namespace

bool OutputTarget::sameFileAs(const OutputTarget &other) const {
    // An existing file has an empty name_in_directory and a new name never does, so the two never
    // match. Two new names match only as the same name in one directory.
    return identified && other.identified && device == other.device && inode == other.inode &&
           name_in_directory == other.name_in_directory;
}

std::string OutputTarget::directory() const {
    return directoryOf(path);
}

std::string OutputTarget::temporaryPattern() const {
    constexpr std::string_view kSuffix = ".XXXXXX";
    std::string name = nameOf(path);
    // The name is cut so that it and ".XXXXXX" fit NAME_MAX: a name of NAME_MAX bytes loses its
    // last seven.
    if (name.size() > NAME_MAX - kSuffix.size()) name.resize(NAME_MAX - kSuffix.size());
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return folder + name + std::string(kSuffix);
}

OutputTarget findTarget(const std::string &name) {
    if (name == "-") return standardOutput();
    // Following links first makes a loop or an overlong link fail here. stat on the name then
    // follows them again to classify the file.
    const std::string path = followLinks(name);
    struct stat st;
    if (stat(name.c_str(), &st) == 0) return existingTarget(name, path, st);
    if (errno != ENOENT) failWithErrno(name, errno);
    OutputTarget target;
    target.path = path;
    target.name_in_directory = nameOf(path);
    // An empty last component means the path ends in '/' (EISDIR) or the name itself was empty
    // (ENOENT).
    if (target.name_in_directory.empty()) failWithErrno(name, path.empty() ? ENOENT : EISDIR);
    // A new name is identified by its directory. If that directory cannot be stat'ed, the target
    // stays unidentified.
    if (stat(directoryOf(path).c_str(), &st) == 0) {
        target.identified = true;
        target.device = st.st_dev;
        target.inode = st.st_ino;
    }
    return target;
}

void refuseSharedFiles(const std::string &input,
                       const std::vector<std::pair<std::string, std::string>> &outputs, bool text) {
    struct Output {
        std::string label, name;
        OutputTarget target;
    };
    std::vector<Output> written;
    for (const auto &[option, name] : outputs) {
        // An output name that cannot be written throws from here.
        if (!name.empty()) written.push_back({option, name, findTarget(name)});
    }
    if (text) written.push_back({"the text report", "standard output", standardOutput()});

    OutputTarget scan;
    struct stat st;
    // A scan that cannot be stat'ed stays unidentified and matches no output.
    if (input == "-" ? fstat(STDIN_FILENO, &st) == 0 : stat(input.c_str(), &st) == 0) {
        identify(scan, st);
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i].target.sameFileAs(scan)) {
            throw ReportFailure(written[i].name + ": the scan cannot be overwritten");
        }
        // Each pair is compared once, and the message names the earlier output first.
        for (std::size_t j = 0; j < i; ++j) {
            if (written[i].target.sameFileAs(written[j].target)) {
                throw ReportFailure(written[j].label + " and " + written[i].label +
                                    " name the same file");
            }
        }
    }
}

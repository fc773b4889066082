/*
 * Models the scanner's output with plain means: scan runs a Walker that lstats each operand, adds
 * its record, and under -l reads directories with opendir and readdir, joining paths as strings.
 * Records come from printfRecord, and error lines and -e lines go to the stream, while messages
 * for directories that could not be read go to err. Counts of files, directories, others and bytes
 * build up across all operands for the trailer. When root is asked for an unprivileged scan, a
 * forked child that has dropped to the test user does the scan and sends its Scan back over a
 * pipe.
 */
#include "reference_scan.h"

#include <dirent.h>
#include <fnmatch.h>
#include <grp.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "../support/run_program.h"
#include "printf_record.h"

namespace reference {
namespace {

struct Walker {
    // This is held by reference, so the Options must outlive the Walker.
    const Options &options;
    Scan result;
    unsigned long long files = 0, dirs = 0, other = 0, bytes = 0;
    bool any_unlisted = false;
    // This is the device of the current operand, compared with each directory's device under -x.
    dev_t operand_dev = 0;

    // The first pattern that names an entry: one without a '/' its name, one
    // with a '/' its path or any part of it after a '/'.
    const std::string *leftOutBy(const std::string &path, const std::string &name) const {
        // Patterns are tried in order and the first match wins. With flags 0, '*' also matches
        // '/'.
        for (const std::string &pattern : options.patterns) {
            if (pattern.find('/') == std::string::npos) {
                if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return &pattern;
                continue;
            }
            if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0) return &pattern;
            // For "a/b/c" this tries "b/c" and then "c".
            for (std::size_t slash = path.find('/'); slash != std::string::npos;
                 slash = path.find('/', slash + 1)) {
                if (fnmatch(pattern.c_str(), path.c_str() + slash + 1, 0) == 0) return &pattern;
            }
        }
        return nullptr;
    }

    // A directory not entered on purpose: under -e a line with errno 0 and
    // the reason, named from inside it; no message, no failure.
    void leftOut(const std::string &parent, const std::string &name, const std::string &why) {
        if (!options.unlisted) return;
        // This avoids a doubled slash when the operand ends in '/', as in "h/".
        const std::string dir = parent.back() == '/' ? parent + name : parent + "/" + name;
        std::string escaped;
        for (const unsigned char c : why) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            // Control bytes, DEL, '|' and '\\' become \xNN, so the reason "a|b" plus a line break
            // stays one field: "a\x7cb\x0a".
            escaped += c < 0x20 || c == 0x7f || c == '|' || c == '\\' ? hex : std::string(1, c);
        }
        // Under -g an extra empty field stands where the pathid would be.
        result.out += "0|||||||||0|" + escaped + (options.ids ? "||" : "|") + dir + "/.\n";
    }

    void list(const std::string &path, const struct stat &st) {
        const unsigned type = st.st_mode & 0xF000;
        // Under -q no record is written, but the counts below are still kept. Types other than
        // directories and regular files are listed only under -a.
        if (!options.quiet && (options.all || type == 0x4000 || type == 0x8000)) {
            result.out += record(path, st, options.ids);
        }
        if (type == 0x4000) {
            ++dirs;
        } else if (type == 0x8000) {
            ++files;
            // Bytes add up only the sizes of regular files.
            bytes += static_cast<unsigned long long>(st.st_size);
        } else if (options.all) {
            ++other;
        }
    }

    int walk(const std::string *parent, const std::string &name) {
        std::string dir = parent == nullptr                             ? name
                          : (!parent->empty() && parent->back() == '/') ? *parent + name
                                                                        : *parent + "/" + name;
        std::string sep = "/";
        // Root keeps its slash and joins children with no separator, so they read "/x" and not
        // "//x". Any other trailing slash is dropped, so "h/" lists "h/x".
        if (dir == "/") {
            sep = "";
        } else if (!dir.empty() && dir.back() == '/') {
            dir.pop_back();
        }
        DIR *handle = opendir(dir.c_str());
        if (handle == nullptr) return unlisted(dir, sep, errno);
        int interrupted = 0;
        for (;;) {
            // Clearing errno lets the end of a directory (null with errno 0) be told apart from a
            // failed read.
            errno = 0;
            const dirent *entry = readdir(handle);
            // A read that fails ends the listing; an interrupted one is tried
            // again, sixteen times at most.
            if (entry == nullptr && errno == EINTR && ++interrupted < 16) continue;
            if (entry == nullptr) break;
            // The count restarts after each entry, so the limit applies to a run of interruptions
            // in a row.
            interrupted = 0;
            const std::string entry_name = entry->d_name;
            if (entry_name == "." || entry_name == "..") continue;
            const std::string path = dir + sep + entry_name;
            // The match is found before lstat, so an entry that vanishes and matches a pattern
            // leaves no error line.
            const std::string *pattern = leftOutBy(path, entry_name);
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) {
                if (pattern == nullptr) result.out += error(path, errno, options.ids);
                continue;
            }
            // A matched file is left out entirely, while a matched directory is still listed but
            // is not entered.
            if (pattern != nullptr && !S_ISDIR(st.st_mode)) continue;
            list(path, st);
            // Without -r, -l lists only one level below the operand.
            if (!S_ISDIR(st.st_mode) || !options.recurse) continue;
            if (pattern != nullptr) {
                leftOut(dir, entry_name, "excluded: pattern " + *pattern);
            } else if (options.one_fs && st.st_dev != operand_dev) {
                leftOut(dir, entry_name, "excluded: other file system");
            } else {
                // A subdirectory's return value is dropped: its failure reaches the status only
                // through any_unlisted, which is set under -e.
                walk(&dir, entry_name);
            }
        }
        // This is saved before closedir can change it. It is 0 at the normal end, and otherwise
        // the read's error, which includes EINTR after sixteen tries.
        const int read_error = errno;
        closedir(handle);
        return read_error != 0 ? unlisted(dir, sep, read_error) : 0;
    }

    // A directory not listed whole: its message, and under -e its error line,
    // named from inside the directory.
    int unlisted(const std::string &dir, const std::string &sep, int err) {
        result.err += dir + ": " + std::strerror(err) + "\n";
        if (options.unlisted) {
            // The line is named from inside the directory, for example "w/d0/." or "/." for root.
            result.out += error(dir + sep + ".", err, options.ids);
            any_unlisted = true;
        }
        return -1;
    }

    void run(const std::vector<std::string> &operands) {
        if (!options.quiet) result.out += header(options.ids);
        for (const auto &operand : operands) {
            struct stat st;
            // An operand that cannot be read gets an error line even without -e, and it sets the
            // status to 1.
            if (lstat(operand.c_str(), &st) != 0) {
                result.out += error(operand, errno, options.ids);
                result.status = 1;
                continue;
            }
            list(operand, st);
            // The walk opens an operand as opendir does, through a link.
            struct stat opened;
            // If stat fails, the device from lstat is used instead.
            operand_dev = stat(operand.c_str(), &opened) == 0 ? opened.st_dev : st.st_dev;
            // Only an operand that lstat shows to be a directory is walked, so a link to a
            // directory is listed but not entered.
            if (S_ISDIR(st.st_mode) && options.list && walk(nullptr, operand) != 0) {
                result.status = 1;
            }
        }
        // The counts cover all operands together.
        if (!options.quiet) result.out += trailer(files, dirs, other, bytes);
        if (any_unlisted) result.status = 1;
    }
};

// Runs the model in a child that has dropped its privileges, so permission
// checks apply to it as they do to the program under test.
Scan scanUnprivileged(const std::vector<std::string> &operands, Options options) {
    // Clearing this makes the child's scan run directly instead of forking again.
    options.unprivileged = false;
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Supplementary groups and the gid are dropped before the uid, because after setuid the
        // process may no longer change them. Any failure exits with 1, which makes the parent
        // throw.
        if (setgroups(0, nullptr) != 0 || setgid(testing_support::kUnprivilegedGid) != 0 ||
            setuid(testing_support::kUnprivilegedUid) != 0) {
            _exit(1);
        }
        const Scan result = scan(operands, options);
        // Each string is framed as its size_t length followed by its bytes, out before err, and
        // the int status comes last.
        for (const std::string *part : {&result.out, &result.err}) {
            const size_t size = part->size();
            if (write(fds[1], &size, sizeof size) != sizeof size) _exit(1);
            if (write(fds[1], part->data(), size) != static_cast<ssize_t>(size)) _exit(1);
        }
        if (write(fds[1], &result.status, sizeof result.status) != sizeof result.status) _exit(1);
        _exit(0);
    }
    // The parent closes its own write end so that read sees end of file once the child exits;
    // otherwise the loop would never end.
    close(fds[1]);
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal or exiting nonzero makes the parent throw.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("model failed");
    Scan result;
    size_t at = 0;
    // The frames are decoded in the order the child wrote them.
    for (std::string *part : {&result.out, &result.err}) {
        size_t size;
        std::memcpy(&size, bytes.data() + at, sizeof size);
        at += sizeof size;
        *part = bytes.substr(at, size);
        at += size;
    }
    std::memcpy(&result.status, bytes.data() + at, sizeof result.status);
    return result;
}

}  // namespace

Scan scan(const std::vector<std::string> &operands, const Options &options) {
    // A scan runs in a child only when it is asked to be unprivileged and the test runs as root;
    // otherwise it runs here.
    if (options.unprivileged && geteuid() == 0) return scanUnprivileged(operands, options);
    Walker walker{options, {}};
    walker.run(operands);
    return walker.result;
}

std::string header(bool ids) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %d\n", "@MaximumLineLength", 4608);
    return std::string("@BaScanResult\n@Version 1.0\n") + line +
           (ids ? "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|"
                  "pathid|path\n"
                : "@filetype|rights|owner|group|linkcount|atime|mtime|ctime|size|errno|error|"
                  "path\n");
}

std::string trailer(unsigned long long files, unsigned long long dirs, unsigned long long other,
                    unsigned long long bytes) {
    char line[128];
    std::snprintf(line, sizeof line, "%llu|%llu|%llu|%llu\n", files, dirs, other, bytes);
    return std::string("@files|dir|other|bytes\n") + line;
}

std::string record(const std::string &path, const struct stat &st, bool ids) {
    // Under -g the pathid is the MD5 of the path in lowercase hex; otherwise it is empty.
    return printfRecord(path, st, ids, ids ? md5Hex(path) : "");
}

std::string record(const std::string &path, bool ids) {
    struct stat st;
    // This throws if the path cannot be read with lstat.
    if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
    return record(path, st, ids);
}

std::string error(const std::string &path, int err, bool ids) {
    std::vector<char> line(path.size() + 512);
    // The line is type 0, empty fields up to size, the errno number and its strerror text, an
    // empty pathid field under -g, and then the path.
    std::snprintf(line.data(), line.size(), ids ? "0|||||||||%d|%s||%s\n" : "0|||||||||%d|%s|%s\n",
                  err, std::strerror(err), path.c_str());
    return line.data();
}

std::string md5Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("EVP_Digest failed");
    }
    char hex[33];
    // Sixteen digest bytes give 32 hex digits. Each snprintf of size 3 writes two digits and a
    // terminator, and the last terminator lands at hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

}  // namespace reference

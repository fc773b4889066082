// What an output name of treescan-report stands for, found before anything is
// written: the file that the shell's '>' would write (a symbolic link
// followed to its target), what kind of file it is, and which file it is, so
// that an output never replaces the scan read or another output.
#ifndef SCANREPORT_OUTPUT_TARGET_H
#define SCANREPORT_OUTPUT_TARGET_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct OutputTarget {
    enum class Kind {
        kNew,             // no file yet: created by rename
        kRegular,         // replaced by rename
        kStream,          // a device or FIFO, opened and written directly
        kSocket,          // connected to and written directly
        kStandardOutput,  // "-"
    };

    std::string path;  // the name with its links followed; empty for "-"
    Kind kind = Kind::kNew;
    mode_t mode = 0;  // a regular file's, kept by its replacement

    // Which file it is: a file's device and inode, or for a name that does not
    // exist yet its directory's and the name in it. Character devices have
    // none: writing /dev/null twice harms nothing.
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name_in_directory;

    bool sameFileAs(const OutputTarget &other) const;
    // The directory of path, and a name for mkstemp beside path that fits
    // the file system's limit on names however long path's own name is.
    std::string directory() const;
    std::string temporaryPattern() const;
};

// The target of name ("-" for standard output); throws ReportFailure naming
// name when it cannot be written (a directory, a loop of links).
OutputTarget findTarget(const std::string &name);

// Throws ReportFailure when an output is the scan read (input, "-" for
// standard input) or two outputs are one file. outputs: the option and its
// name, empty when not given; text: whether the text report goes to
// standard output.
void refuseSharedFiles(const std::string &input,
                       const std::vector<std::pair<std::string, std::string>> &outputs, bool text);

#endif

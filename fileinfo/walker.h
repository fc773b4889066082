// The directory walker: lists one directory and, when asked, its whole
// subtree, depth first and in pre-order.
#ifndef FILEINFO_WALKER_H
#define FILEINFO_WALKER_H

// Lists the directory name, joined to parent when parent is not null, and
// with recurse set every directory below it. Each entry gets a record line by
// the listing rule, or an error line when it cannot be read. Directories that
// cannot be opened are reported on standard error as "path: message".
// Returns 0 once the walk is done; -1 with errno set when name is null
// (EINVAL) or the directory itself cannot be opened.
int processDir(const char *parent, const char *name, int recurse);

#endif

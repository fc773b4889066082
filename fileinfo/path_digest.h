// The path identifier: the MD5 hex string of a path's text.
#ifndef FILEINFO_PATH_DIGEST_H
#define FILEINFO_PATH_DIGEST_H

#include <string_view>

#include "md5/md5.h"

// Writes the 32 hex characters and a NUL of path's digest into out.
void pathDigest(std::string_view path, char out[MD5_HEX_LENGTH + 1]);

#endif

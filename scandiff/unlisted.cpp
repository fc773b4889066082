#include "scandiff/unlisted.h"

#include <algorithm>
#include <cstring>

#include "md5/md5.h"

namespace {

Digest digestOf(MD5Context context) {
    MD5Finalize(&context);
    Digest digest;
    std::memcpy(digest.data(), context.digest, digest.size());
    return digest;
}

// What the paths of a directory's entries start with: "d/sub/" for d/sub, the
// directory itself when it ends in '/' ("/", and "d/" whose entries are d//x
// and whose deeper paths are d/x/y).
Digest entriesPrefixDigest(std::string_view directory) {
    MD5Context context;
    MD5Initialize(&context);
    MD5Append(&context, directory.data(), static_cast<std::uint32_t>(directory.size()));
    if (directory.empty() || directory.back() != '/') MD5Append(&context, "/", 1);
    return digestOf(context);
}

}  // namespace

Digest directoryDigest(std::string_view directory) {
    MD5Context context;
    MD5Initialize(&context);
    MD5Append(&context, directory.data(), static_cast<std::uint32_t>(directory.size()));
    return digestOf(context);
}

void UnlistedDirectories::add(std::string_view directory, const Entry &line) {
    failures_.push_back({directoryDigest(directory), line});
    prefixes_.push_back(entriesPrefixDigest(directory));
}

void UnlistedDirectories::finish() {
    const auto by_directory = [](const Unlisted &a, const Unlisted &b) {
        return a.directory < b.directory;
    };
    std::stable_sort(failures_.begin(), failures_.end(), by_directory);
    const auto same = [](const Unlisted &a, const Unlisted &b) {
        return a.directory == b.directory;
    };
    failures_.erase(std::unique(failures_.begin(), failures_.end(), same), failures_.end());
    std::sort(prefixes_.begin(), prefixes_.end());
    prefixes_.erase(std::unique(prefixes_.begin(), prefixes_.end()), prefixes_.end());
}

bool UnlistedDirectories::holds(const Digest &prefix) const {
    return std::binary_search(prefixes_.begin(), prefixes_.end(), prefix);
}

// Digests every start of path that ends in '/', one pass over its bytes.
bool UnlistedDirectories::cover(std::string_view path) const {
    if (prefixes_.empty()) return false;
    MD5Context context;
    MD5Initialize(&context);
    std::size_t digested = 0;
    for (std::size_t end = path.find('/'); end != std::string_view::npos && end + 1 < path.size();
         end = path.find('/', end + 1)) {
        MD5Append(&context, path.data() + digested, static_cast<std::uint32_t>(end + 1 - digested));
        digested = end + 1;
        // The operand d// is the directory "d/", and its own record's path d// is not below it.
        const bool own_record = path.size() == end + 2 && path.back() == '/';
        if (!own_record && holds(digestOf(context))) return true;
    }
    return false;
}

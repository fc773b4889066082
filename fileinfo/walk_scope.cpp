#include "fileinfo/walk_scope.h"

#include <vector>

#include "fileinfo/walk_node.h"

namespace walk {

std::string entryPath(const Node &dir, std::string_view name) {
    std::vector<const Node *> chain;
    for (const Node *node = &dir; node != nullptr; node = node->parent) chain.push_back(node);
    // Each directory's own path as the walk names it: an operand's as opened
    // ("d/" for d//), a subdirectory's joined to its parent's (d/x below d/).
    std::string path;
    path.reserve(dir.dir_len + 1 + name.size());
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
        const Node *parent = (*node)->parent;
        if (parent != nullptr && !parent->slash_ended) {
            path.resize(parent->joinLength());
            path += '/';
        }
        path += (*node)->name;
    }
    path.resize(dir.joinLength());
    path += '/';
    path.append(name);
    return path;
}

}  // namespace walk

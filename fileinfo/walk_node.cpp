/*
 * Packs a batch's names into one NUL-separated string and later turns them into entries that refer
 * back into it by offset. Orders two places in the stream by climbing to the directory they share.
 * Keeps the worker queue as a doubly linked list threaded through each node's queue_prev and
 * queue_next.
 */
#include "fileinfo/walk_node.h"

#include <cstring>
#include <functional>

namespace walk {

void Batch::addName(std::string_view entry_name, unsigned char type) {
    names.append(entry_name);
    names.push_back('\0');
    types.push_back(type);
}

void Batch::makeEntries() {
    // Each name is found by strlen from the running offset, so names must hold one NUL-ended name
    // per type; "ab\0c\0" gives offsets 0 and 3, lengths 2 and 1.
    entries.resize(types.size());
    std::size_t offset = 0;
    for (Entry &entry : entries) {
        // Resets error to 0 and child to null before the offsets are set.
        entry = Entry{};
        const std::size_t length = std::strlen(names.data() + offset);
        entry.name_offset = static_cast<std::uint32_t>(offset);
        entry.name_length = static_cast<std::uint32_t>(length);
        offset += length + 1;
    }
}

Node::Node(Node *parent_node, std::string_view entry_name, std::size_t path_length, bool is_root,
           bool trailing_slash)
    : parent(parent_node),
      name(entry_name),
      dir_len(path_length),
      root(is_root),
      slash_ended(trailing_slash) {}

namespace {

std::size_t depthOf(const Node *node) {
    std::size_t depth = 0;
    for (; node->parent != nullptr; node = node->parent) ++depth;
    return depth;
}

// The place of at's directory in its own parent's listing.
StreamPlace up(const StreamPlace &at) {
    return {at.dir->parent, at.dir->place};
}

}  // namespace

// The two places are brought up to the directory both lie in; there the
// earlier entry comes first, and a directory's own entry before what lies
// below it.
bool comesBefore(StreamPlace a, StreamPlace b) {
    std::size_t a_depth = depthOf(a.dir);
    std::size_t b_depth = depthOf(b.dir);
    bool a_below = false;
    bool b_below = false;
    for (; a_depth > b_depth; --a_depth, a_below = true) a = up(a);
    for (; b_depth > a_depth; --b_depth, b_below = true) b = up(b);
    while (a.dir != b.dir) {
        // Both depths are equal here, so both reach a top together; different tops fall back to
        // pointer order.
        if (a.dir->parent == nullptr) return std::less<const Node *>()(a.dir, b.dir);
        a = up(a);
        b = up(b);
        a_below = b_below = true;
    }
    if (a.entry != b.entry) return a.entry < b.entry;
    // At the same entry, the directory's own entry (not below) comes before a place inside it;
    // equal places give false.
    return !a_below && b_below;
}

void NodeQueue::pushFront(Node *node) {
    node->queue_prev = nullptr;
    node->queue_next = head_;
    if (head_ != nullptr) head_->queue_prev = node;
    // The first node pushed into an empty queue is also its tail.
    if (tail_ == nullptr) tail_ = node;
    head_ = node;
}

void NodeQueue::unlink(Node *node) {
    if (node->queue_prev != nullptr) node->queue_prev->queue_next = node->queue_next;
    if (node->queue_next != nullptr) node->queue_next->queue_prev = node->queue_prev;
    if (head_ == node) head_ = node->queue_next;
    if (tail_ == node) tail_ = node->queue_prev;
    node->queue_prev = node->queue_next = nullptr;
}

}  // namespace walk

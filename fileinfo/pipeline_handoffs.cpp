// Work for other processes (ranks of treescan-mpi): a run of names of a large
// directory (kNamed -> kRemote), or a queued directory whole (kQueued ->
// kRemote). What another process walks takes the place of what it replaces:
// the writer reports the task where it meets the run or the directory.
//
// Invariants kept here:
// - A directory opened here is never handed off whole: it is read on here,
//   where its runs of names can go to every process.
// - Nothing is handed off below a directory the writer will never reach.
// - A run handed off leaves the read-ahead budget; its names go with it.
#include <algorithm>

#include "fileinfo/pipeline.h"

namespace walk {

namespace {

// The path of the child name of a directory whose path is parent_path.
std::string childPath(const std::string &parent_path, const Node &parent, const std::string &name) {
    if (parent.root) return "/" + name;
    if (parent.slash_ended) return parent_path + name;
    return parent_path + "/" + name;
}

}  // namespace

void Pipeline::acceptHandoffs(std::function<void(std::uint64_t)> cancel) {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = std::move(cancel);
    handing_off_ = true;
}

void Pipeline::addRun(Node *node, const std::string &names,
                      const std::vector<unsigned char> &types) {
    auto run = std::make_unique<Batch>();
    run->stage = Batch::Stage::kNamed;
    run->names = names;
    run->types = types;
    const std::lock_guard<std::mutex> lock(mutex_);
    ahead_.charge(*run);
    node->named += run->size();
    node->batches.push_back(std::move(run));
    node->stage = Node::Stage::kRead;  // nothing else of it is read here
}

std::optional<Handoff> Pipeline::handOff(const std::vector<std::string> &avoid) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!cancel_ || stopping_) return std::nullopt;
    if (std::optional<Handoff> names = handOffNames(avoid)) return names;
    return handOffNode();
}

std::size_t Pipeline::spare() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t parts = 0;
    for (const Node *node : named_nodes_) {
        for (const auto &batch : node->batches) parts += batch->stage == Batch::Stage::kNamed;
    }
    for (const Node *node = queue_.head(); node != nullptr; node = node->queue_next) {
        parts += node->stage == Node::Stage::kQueued && !node->parent->abandoned;
    }
    return parts;
}

// The last run of names of the directory with the most names waiting, not
// one in avoid where another will do: the largest directory takes longest,
// and the writer reaches its last run last. The other process's host may be
// reading one already, whose lookups it would only wait behind.
std::optional<Handoff> Pipeline::handOffNames(const std::vector<std::string> &avoid) {
    Node *largest = nullptr;
    bool largest_avoided = false;
    for (Node *node : named_nodes_) {
        if (node->abandoned || node->named == 0) continue;
        const bool avoided = !avoid.empty() && std::find(avoid.begin(), avoid.end(),
                                                         describe(node).path) != avoid.end();
        if (largest == nullptr || (largest_avoided && !avoided) ||
            (avoided == largest_avoided && node->named > largest->named)) {
            largest = node;
            largest_avoided = avoided;
        }
    }
    if (largest == nullptr) return std::nullopt;
    for (auto it = largest->batches.rbegin(); it != largest->batches.rend(); ++it) {
        Batch &run = **it;
        if (run.stage != Batch::Stage::kNamed) continue;
        Handoff handoff = describe(largest);
        handoff.task = next_task_++;
        handoff.whole = false;
        largest->named -= run.size();
        if (ahead_.refund(run)) work_ready_.notify_all();
        handoff.names = std::move(run.names);
        handoff.types = std::move(run.types);
        run.entries.clear();
        run.names.clear();
        run.types.clear();
        run.stage = Batch::Stage::kRemote;
        run.task = handoff.task;
        maybeResume(largest);
        return handoff;
    }
    return std::nullopt;
}

// A queued directory, whole: the smallest as its parent listed it, or among
// equals the one that workers would take last. Many file systems give a
// directory the size of its entries; a large one is better kept here, where
// its names are read ahead in runs that every process can take.
std::optional<Handoff> Pipeline::handOffNode() {
    Node *chosen = nullptr;
    for (Node *node = queue_.tail(); node != nullptr; node = node->queue_prev) {
        if (node->stage != Node::Stage::kQueued || node->parent->abandoned) continue;
        if (chosen == nullptr || node->listed_size < chosen->listed_size) chosen = node;
    }
    if (chosen == nullptr) return std::nullopt;
    queue_.unlink(chosen);
    chosen->stage = Node::Stage::kRemote;
    chosen->task = next_task_++;
    chosen->opened = true;
    childOpened(chosen->parent);
    wakeWriter(chosen);
    Handoff handoff = describe(chosen);
    handoff.task = chosen->task;
    return handoff;
}

// Where dir is: from its operand down, one directory at a time. Under the
// lock, for a directory that is not abandoned, whose ancestors are alive.
Handoff Pipeline::describe(const Node *dir) const {
    std::vector<const Node *> chain;
    for (const Node *n = dir; n != nullptr; n = n->parent) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    Handoff handoff;
    const Node &operand = *chain.front();
    handoff.operand = operand.operand;
    handoff.operand_ino = operand.ino;
    std::string path = operand.name;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const Node &n = *chain[i];
        // The directory itself may not be opened yet: it is as its parent listed it.
        const bool seen_open = n.opened && n.stage != Node::Stage::kRemote;
        handoff.steps.push_back({n.name, seen_open ? n.ino : n.listed_ino});
        path = childPath(path, *chain[i - 1], n.name);
    }
    handoff.path = std::move(path);
    return handoff;
}

}  // namespace walk

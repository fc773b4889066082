// Work for other processes (ranks of treescan-mpi): a run of names of a large
// directory (kNamed -> kRemote), or a queued directory whole (kQueued ->
// kRemote). What another process walks takes the place of what it replaces:
// the writer reports the task where it meets the run or the directory.
//
// What goes first is what the stream needs first: the stream can go no
// faster than its earliest part that is not done, so a process that asks for
// work gets the earliest part that nobody serves yet (StreamPlace), be it a
// run of the directory the writer is in or one it will reach later.
//
// Invariants kept here:
// - A directory opened here is never handed off whole: it is read on here,
//   where its runs of names can go to every process.
// - A directory whose listing is large is not handed off whole either: it is
//   read here first, so that its runs go to every process instead of waiting
//   behind one host's lookups.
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

StreamPlace placeOf(const Node *dir, const Batch *run) {
    return run != nullptr ? StreamPlace{dir, run->first} : StreamPlace{dir->parent, dir->place};
}

}  // namespace

void Pipeline::acceptHandoffs(std::function<void(std::uint64_t)> cancel, std::size_t takers) {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = std::move(cancel);
    takers_ = std::max<std::size_t>(takers, 1);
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

std::optional<Handoff> Pipeline::handOff(const std::vector<std::string> &avoid, bool runs_only) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!cancel_ || stopping_) return std::nullopt;
    const Part part = runs_only ? largestRun(avoid) : earliestPart(avoid);
    if (part.dir == nullptr) return std::nullopt;
    if (part.run != nullptr) return handOffRun(part.dir, *part.run);
    return handOffWhole(part.dir);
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

// Whether node, queued, is better read here than handed off whole.
bool Pipeline::readsHere(const Node &node) const {
    return cancel_ && node.listed_size >= 0 &&
           static_cast<std::size_t>(node.listed_size) >= limits_.large_listing;
}

// The earliest part nobody serves: the first run of names of each directory
// that has some, and the queued directories. No run of a directory in avoid
// goes: the other process's host reads that directory already, and its
// lookups there would only wait behind those, and hold back the run the
// writer needs first. A large directory that comes first goes to the head of
// the queue instead, where a worker of this process takes it next.
Pipeline::Part Pipeline::earliestPart(const std::vector<std::string> &avoid) {
    Part best;
    auto earlier = [](const Part &part, const Part &than) {
        return than.dir == nullptr ||
               comesBefore(placeOf(part.dir, part.run), placeOf(than.dir, than.run));
    };
    for (Node *node : named_nodes_) {
        if (node->abandoned || node->named == 0) continue;
        const auto run = std::find_if(node->batches.begin(), node->batches.end(), [](const auto &b) {
            return b->stage == Batch::Stage::kNamed;
        });
        const Part part{node, run->get()};
        if (earlier(part, best) &&
            (avoid.empty() ||
             std::find(avoid.begin(), avoid.end(), describe(node).path) == avoid.end())) {
            best = part;
        }
    }
    Node *large = nullptr;
    for (Node *node = queue_.head(); node != nullptr; node = node->queue_next) {
        if (node->stage != Node::Stage::kQueued || node->parent->abandoned) continue;
        const Part part{node, nullptr};
        if (readsHere(*node)) {
            if (large == nullptr || earlier(part, {large, nullptr})) large = node;
        } else if (earlier(part, best)) {
            best = part;
        }
    }
    if (large != nullptr && earlier({large, nullptr}, best) && queue_.head() != large) {
        queue_.unlink(large);
        queue_.pushFront(large);
        work_ready_.notify_one();
    }
    return best;
}

// A run of the largest directory, by the size of its listing, that has runs
// waiting, the earliest of its runs: a directory whose lookups go one at a
// time on each host takes as long as its share of them on the hosts that
// read it, whatever else is done, so it takes a host as soon as there is one.
// (Its runs are counted by the size of its listing, not by the names read so
// far, as those may still be read.) A large directory still queued goes to
// the head of the queue, so that its names are read next.
Pipeline::Part Pipeline::largestRun(const std::vector<std::string> &avoid) {
    Part best;
    auto larger = [](const Node &node, const Node &than) {
        return node.listed_size != than.listed_size ? node.listed_size > than.listed_size
                                                    : node.named > than.named;
    };
    for (Node *node : named_nodes_) {
        if (node->abandoned || node->named == 0) continue;
        if (best.dir != nullptr && larger(*best.dir, *node)) continue;
        if (!avoid.empty() &&
            std::find(avoid.begin(), avoid.end(), describe(node).path) != avoid.end()) {
            continue;
        }
        const auto run = std::find_if(node->batches.begin(), node->batches.end(), [](const auto &b) {
            return b->stage == Batch::Stage::kNamed;
        });
        const Part part{node, run->get()};
        if (best.dir == nullptr || larger(*node, *best.dir) ||
            comesBefore(placeOf(part.dir, part.run), placeOf(best.dir, best.run))) {
            best = part;
        }
    }
    for (Node *node = queue_.head(); node != nullptr; node = node->queue_next) {
        if (node->stage != Node::Stage::kQueued || node->parent->abandoned || !readsHere(*node)) {
            continue;
        }
        if (queue_.head() != node) {
            queue_.unlink(node);
            queue_.pushFront(node);
            work_ready_.notify_one();
        }
        break;
    }
    return best;
}

// Once a large directory's names are all read, a run goes as a share of what
// is left for each of the takers, no more: a host that takes the last whole
// run would read on alone while the others wait at the end. (Smaller
// directories are not cut: their runs are short, and every task costs.)
Handoff Pipeline::handOffRun(Node *dir, Batch &run) {
    takeShare(dir, run);
    Handoff handoff = describe(dir);
    handoff.task = next_task_++;
    handoff.whole = false;
    dir->named -= run.size();
    if (ahead_.refund(run)) work_ready_.notify_all();
    handoff.names = std::move(run.names);
    handoff.types = std::move(run.types);
    run.entries.clear();
    run.names.clear();
    run.types.clear();
    run.stage = Batch::Stage::kRemote;
    run.task = handoff.task;
    maybeResume(dir);
    return handoff;
}

// The same goes for this process's own readers.
void Pipeline::takeShare(Node *dir, Batch &run) {
    if (dir->stage != Node::Stage::kRead || takers_ <= 1 || !readsHere(*dir)) return;
    const std::size_t share = std::max((dir->named + takers_ - 1) / takers_,
                                       std::max<std::size_t>(limits_.run_names / 16, 1));
    if (run.size() > share) splitRun(dir, run, share);
}

// Leaves the first count names in run, and the rest in a run of their own
// right after it.
void Pipeline::splitRun(Node *dir, Batch &run, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) offset = run.names.find('\0', offset) + 1;
    auto rest = std::make_unique<Batch>();
    rest->stage = Batch::Stage::kNamed;
    rest->first = run.first + count;
    rest->names.assign(run.names, offset, std::string::npos);
    rest->types.assign(run.types.begin() + static_cast<std::ptrdiff_t>(count), run.types.end());
    run.names.resize(offset);
    run.types.resize(count);
    ahead_.charge(*rest);
    const auto at = std::find_if(dir->batches.begin(), dir->batches.end(),
                                 [&](const auto &batch) { return batch.get() == &run; });
    dir->batches.insert(at + 1, std::move(rest));
}

Handoff Pipeline::handOffWhole(Node *dir) {
    queue_.unlink(dir);
    dir->stage = Node::Stage::kRemote;
    dir->task = next_task_++;
    dir->opened = true;
    childOpened(dir->parent);
    wakeWriter(dir);
    Handoff handoff = describe(dir);
    handoff.task = dir->task;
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

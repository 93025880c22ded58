/*
 * Keeps an editable tree as one array of node records indexed by id, with idByKey_ mapping each
 * key to its id and KeyAt reading the keys back out of the array. Append, Remove and Move keep
 * three things in step: each parent's children vector, each child's row (its position in that
 * vector) and each node's depth. Removal empties records in place instead of erasing them, so the
 * array only grows until Clear and no id is reused; count_ tracks the live nodes apart from the
 * array size. Walks over a subtree use an explicit stack rather than recursion.
 */
#include "model/node_store.h"

#include <algorithm>
#include <utility>

namespace fav {

static_assert(NodeStore::kMaxDepth <= 255, "a node's depth is kept in one byte");

void NodeStore::Clear() {
    // Assigning an empty vector, unlike clear(), also drops the capacity, and a fresh KeyPositions
    // drops the old slots; with nodes_ empty, the next Append may make a root again.
    nodes_ = {};
    idByKey_ = KeyPositions();
    count_ = 0;
}

void NodeStore::Reserve(std::size_t count) {
    nodes_.reserve(count);
    idByKey_.Reserve(count);
}

NodeStore::Id NodeStore::Append(Id parent, std::string key, std::string label, NodeImage image,
                                bool expanded) {
    const std::uint64_t hash = KeyHash(key);
    return Append(parent, std::move(key), hash, std::move(label), image, expanded);
}

NodeStore::Id NodeStore::Append(Id parent, std::string key, std::uint64_t keyHash,
                                std::string label, NodeImage image, bool expanded) {
    std::uint32_t depth = 0;
    // Only an empty store takes a parentless node, so the root is always id 0, which Root() relies
    // on.
    if (parent == kNone) {
        if (!nodes_.empty())
            return kNone;  // one root, and it comes first
    } else {
        if (!Contains(parent) || nodes_[parent].depth >= kMaxDepth)
            return kNone;
        depth = nodes_[parent].depth + 1u;
    }
    if (nodes_.size() >= kNone)
        return kNone;  // ids are 32 bits; far above any list a window shows
    const Id id = static_cast<Id>(nodes_.size());
    // Inserted before the record exists so that a refused duplicate key leaves nodes_ and count_
    // untouched; the id then goes unused and the next Append offers it again.
    if (!idByKey_.Insert(key, keyHash, id, KeyAt()).second)
        return kNone;
    Node& node = nodes_.emplace_back();
    node.key = std::move(key);
    node.label = std::move(label);
    node.parent = parent;
    node.image = image;
    node.depth = static_cast<std::uint8_t>(depth);
    node.expanded = expanded;
    node.alive = true;
    if (parent != kNone) {
        std::vector<Id>& siblings = nodes_[parent].children;
        // The row is the node's index among its siblings: a parent with two children gives the
        // third one row 2.
        node.row = static_cast<std::uint32_t>(siblings.size());
        siblings.push_back(id);
    }
    ++count_;
    return id;
}

void NodeStore::Detach(Id id) {
    Node& node = nodes_[id];
    std::vector<Id>& siblings = nodes_[node.parent].children;
    // Erasing shifts the later siblings left by one, so each is renumbered: taking row 1 out of
    // [a, b, c] gives c row 1. The caller must pass a node that has a parent.
    siblings.erase(siblings.begin() + node.row);
    for (std::size_t row = node.row; row < siblings.size(); ++row)
        nodes_[siblings[row]].row = static_cast<std::uint32_t>(row);
    node.parent = kNone;
    node.row = 0;
}

bool NodeStore::Remove(Id id) {
    if (!Contains(id) || nodes_[id].parent == kNone)
        return false;
    Detach(id);
    // Without recursion: a deep tree cannot exhaust the stack.
    std::vector<Id> pending{id};
    while (!pending.empty()) {
        const Id next = pending.back();
        pending.pop_back();
        Node& node = nodes_[next];
        // Erased by id and the key's hash before the record is reset, since the hash needs the key
        // that the reset clears.
        idByKey_.Erase(next, KeyHash(node.key));
        pending.insert(pending.end(), node.children.begin(), node.children.end());
        // The record stays, empty, so that its id names nothing from now on.
        node = Node();
        --count_;
    }
    return true;
}

std::uint32_t NodeStore::Height(Id id) const {
    std::uint32_t height = 0;
    // Each entry carries its level below id; the largest level seen is the height.
    std::vector<std::pair<Id, std::uint32_t>> pending{{id, 0}};
    while (!pending.empty()) {
        const auto [next, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        for (const Id child : nodes_[next].children)
            pending.emplace_back(child, level + 1);
    }
    return height;
}

bool NodeStore::Move(Id id, Id parent) {
    if (!Contains(id) || !Contains(parent) || nodes_[id].parent == kNone)
        return false;
    // Walks up from the new parent to the root; meeting id means the parent is the node itself or
    // one of its descendants, and the move would make a cycle.
    for (Id up = parent; up != kNone; up = nodes_[up].parent) {
        if (up == id)
            return false;  // into itself or below itself
    }
    // Checked before anything changes: with the new parent at depth 3 and a subtree of height 2,
    // the deepest node would land at 3 + 1 + 2 = 6, which must not exceed kMaxDepth.
    const std::uint32_t depth = nodes_[parent].depth + 1u;
    if (depth + Height(id) > kMaxDepth)
        return false;
    Detach(id);
    Node& node = nodes_[id];
    std::vector<Id>& siblings = nodes_[parent].children;
    node.parent = parent;
    node.row = static_cast<std::uint32_t>(siblings.size());
    siblings.push_back(id);
    // A parent is popped and updated before its children are pushed, so each node reads its
    // parent's depth only after that depth is already new.
    std::vector<Id> pending{id};
    while (!pending.empty()) {
        const Id next = pending.back();
        pending.pop_back();
        Node& moved = nodes_[next];
        moved.depth = static_cast<std::uint8_t>(nodes_[moved.parent].depth + 1u);
        pending.insert(pending.end(), moved.children.begin(), moved.children.end());
    }
    return true;
}

bool NodeStore::Rename(Id id, std::string label) {
    if (!Contains(id))
        return false;
    nodes_[id].label = std::move(label);
    return true;
}

bool NodeStore::SetImage(Id id, NodeImage image) {
    if (!Contains(id))
        return false;
    nodes_[id].image = image;
    return true;
}

bool NodeStore::SetExpanded(Id id, bool expanded) {
    if (!Contains(id))
        return false;
    nodes_[id].expanded = expanded;
    return true;
}

NodeStore::Id NodeStore::Find(std::string_view key) const {
    // The index's npos becomes kNone, the store's own "no node".
    const std::size_t id = idByKey_.Find(key, KeyHash(key), KeyAt());
    return id == KeyPositions::npos ? kNone : static_cast<Id>(id);
}

}  // namespace fav

#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/favorite_tree.h"
#include "model/key_positions.h"

namespace fav {

// The nodes a window shows of one category, kept as compactly as a tree that
// can still be edited allows: one small record per node in a single array,
// UTF-8 texts (a short key or label stays inside its record), the node's
// parent and row as numbers, and one slot per key in an open-addressed index.
// A category of 100 000 sites costs the window about a hundred and some
// bytes a node this way; a widget item per node cost four times as much.
//
// Nodes are named by their id, their place in the array. An id stays the
// node's until it is removed and is never given to another node before the
// next Clear, so a stale id names nothing instead of another node.
//
// No node sits more than kMaxDepth levels below the root: a view lays its
// tree out by recursion (see FavoriteTree::kMaxFolderDepth; a site may sit
// in the deepest folder, one level further).
class NodeStore final {
public:
    using Id = std::uint32_t;
    static constexpr Id kNone = std::numeric_limits<Id>::max();
    static constexpr std::uint32_t kMaxDepth = FavoriteTree::kMaxFolderDepth + 1;

    // Forgets every node; ids start again from 0.
    void Clear();
    // Room for `count` nodes without growing.
    void Reserve(std::size_t count);

    // Appends the node as the last child of `parent`; the first node, the
    // root, has no parent (kNone). Refused (kNone, nothing added) for a
    // missing parent, a second root, a key already taken, and a node deeper
    // than kMaxDepth.
    Id Append(Id parent, std::string key, std::string label, NodeImage image,
              bool expanded = false);
    // The same with the key hashed beforehand (KeyHash), as a load does
    // beside its other work.
    Id Append(Id parent, std::string key, std::uint64_t keyHash, std::string label, NodeImage image,
              bool expanded);
    // Removes the node and everything below it; false for the root and for
    // an id that names no node.
    bool Remove(Id id);
    // Makes the node the last child of `parent`; false when either is
    // missing, the node is the root, `parent` lies below the node itself, or
    // the move would take a node deeper than kMaxDepth.
    bool Move(Id id, Id parent);
    bool Rename(Id id, std::string label);
    bool SetImage(Id id, NodeImage image);
    bool SetExpanded(Id id, bool expanded);

    // Constant time; kNone for an unknown key.
    Id Find(std::string_view key) const;
    bool Contains(Id id) const { return id < nodes_.size() && nodes_[id].alive; }
    Id Root() const { return Contains(0) ? 0 : kNone; }
    // Nodes held, the root included.
    std::size_t size() const { return count_; }
    // Ids given so far, removed nodes' included: the bound of every id.
    std::size_t IdBound() const { return nodes_.size(); }

    // For an id that names a node (Contains).
    const std::string& Key(Id id) const { return nodes_[id].key; }
    const std::string& Label(Id id) const { return nodes_[id].label; }
    NodeImage Image(Id id) const { return nodes_[id].image; }
    bool Expanded(Id id) const { return nodes_[id].expanded; }
    Id Parent(Id id) const { return nodes_[id].parent; }
    // The node's place below its parent (0 for the root).
    std::uint32_t Row(Id id) const { return nodes_[id].row; }
    std::size_t ChildCount(Id id) const { return nodes_[id].children.size(); }
    // kNone for a row the node does not have.
    Id Child(Id id, std::size_t row) const {
        const std::vector<Id>& children = nodes_[id].children;
        return row < children.size() ? children[row] : kNone;
    }
    // Levels above the node: 0 for the root.
    std::uint32_t Depth(Id id) const { return nodes_[id].depth; }

private:
    struct Node {
        std::string key;
        std::string label;
        std::vector<Id> children;
        Id parent = kNone;
        std::uint32_t row = 0;
        NodeImage image = NodeImage::Site;
        std::uint8_t depth = 0;  // kMaxDepth at most
        bool expanded = false;
        bool alive = false;
    };

    auto KeyAt() const {
        return [this](std::size_t id) -> std::string_view { return nodes_[id].key; };
    }
    // Levels below the node down to its deepest descendant: 0 for a leaf.
    std::uint32_t Height(Id id) const;
    // Takes the node out of its parent's children, renumbering the later ones.
    void Detach(Id id);

    std::vector<Node> nodes_;
    KeyPositions idByKey_;
    std::size_t count_ = 0;
};

}  // namespace fav

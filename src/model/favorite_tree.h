#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/key_positions.h"

namespace fav {

// Numbers of the pictures in the tree's image list.
enum class NodeImage : int {
    Site = 1,           // login id or login password empty
    SiteWithLogin = 2,  // both a login id and a login password
    OpenFolder = 3,     // also the root
    ClosedFolder = 4,
};

struct TreeNode {
    std::string key;
    std::string parentKey;  // "" for the root
    std::string text;
    NodeImage image = NodeImage::Site;
    bool expanded = false;
};

// A toolkit-free description of one category's tree: the root "즐겨찾기" and
// every node appended after it, each as the last child of its parent. A
// parent always precedes its children, so a view is built by walking nodes()
// in order and appending each to the node already made for parentKey.
class FavoriteTree final {
public:
    // The tree with its root alone: key "root", image 3, expanded.
    FavoriteTree();

    // Appends the node as the last child of parentKey. Refused (false, nothing
    // added) when the parent is not in the tree or the key is already taken.
    bool Append(TreeNode node);
    // The same, with the node key's KeyHash computed beforehand.
    bool Append(TreeNode node, std::uint64_t keyHash);

    // Constant time.
    const TreeNode* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }

    const std::vector<TreeNode>& nodes() const { return nodes_; }
    std::size_t size() const { return nodes_.size(); }
    const TreeNode& root() const { return nodes_.front(); }

    void Reserve(std::size_t count);

private:
    auto KeyAt() const {
        return [this](std::size_t position) -> std::string_view { return nodes_[position].key; };
    }

    std::vector<TreeNode> nodes_;
    KeyPositions positionByKey_;
    // The parent of the node appended last: a list names the same folder for
    // many nodes in a row, and a node once in the tree stays there.
    std::string lastParentKey_;
};

}  // namespace fav

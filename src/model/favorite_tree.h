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
//
// Folders are shown at most kMaxFolderDepth levels below the root: a view
// lays its tree out by recursion, and a list of 100 000 nested folders (a
// broken or hostile service) overflowed the stack. A folder listed deeper
// goes into the deepest folder that may still hold folders, beside the one
// it was listed in; its parentKey then names where it is shown. Sites stay
// in their own folder.
class FavoriteTree final {
public:
    static constexpr std::uint32_t kMaxFolderDepth = 64;

    // The tree with its root alone: key "root", image 3, expanded.
    FavoriteTree();

    // Appends the node as the last child of parentKey (of the deepest folder
    // that may hold folders, for a folder listed too deep). Refused (false,
    // nothing added) when the parent is not in the tree or the key is
    // already taken.
    bool Append(TreeNode node);
    // The same, with the node key's KeyHash computed beforehand.
    bool Append(TreeNode node, std::uint64_t keyHash);

    // Constant time.
    const TreeNode* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }

    const std::vector<TreeNode>& nodes() const { return nodes_; }
    std::size_t size() const { return nodes_.size(); }
    const TreeNode& root() const { return nodes_.front(); }
    // How many folders were shown higher up than they were listed.
    std::size_t FoldersMovedUp() const { return foldersMovedUp_; }

    void Reserve(std::size_t count);

    // Hands over the nodes, texts and all, to one who builds something else
    // of them (a window's store) without copying each text; the tree is
    // then the root alone again.
    std::vector<TreeNode> TakeNodes();

private:
    auto KeyAt() const {
        return [this](std::size_t position) -> std::string_view { return nodes_[position].key; };
    }

    std::size_t PositionOf(std::string_view key) const;

    std::vector<TreeNode> nodes_;
    // Levels below the root, one per node.
    std::vector<std::uint32_t> depths_;
    KeyPositions positionByKey_;
    // The parent of the node appended last, as listed: a list names the same
    // folder for many nodes in a row, and a node once in the tree stays there.
    std::string lastParentKey_;
    std::size_t lastParentPosition_ = 0;
    std::size_t foldersMovedUp_ = 0;
};

}  // namespace fav

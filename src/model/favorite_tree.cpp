/*
 * Holds the favourites tree as a flat vector of nodes in append order, with a parallel vector of
 * depths and a key-to-position index, and the root at position 0 with depth 0. A node is appended
 * only when its parent is already present, so parents always come before their children. The last
 * parent looked up is cached, because siblings arrive together.
 */
#include "model/favorite_tree.h"

#include "model/node_keys.h"

namespace fav {

FavoriteTree::FavoriteTree() {
    TreeNode root{std::string(kRootKey), std::string(), std::string(kRootText),
                  NodeImage::OpenFolder, true};
    nodes_.push_back(std::move(root));
    depths_.push_back(0);
    positionByKey_.Insert(nodes_.front().key, KeyHash(nodes_.front().key), 0, KeyAt());
}

bool FavoriteTree::Append(TreeNode node) {
    const std::uint64_t keyHash = KeyHash(node.key);
    return Append(std::move(node), keyHash);
}

bool FavoriteTree::Append(TreeNode node, std::uint64_t keyHash) {
    // The cache is bypassed while lastParentKey_ is empty, so a node with an empty parent key is
    // looked up rather than matched to an unset cache.
    if (node.parentKey != lastParentKey_ || lastParentKey_.empty()) {
        const std::size_t listed = PositionOf(node.parentKey);
        if (listed == KeyPositions::npos)
            return false;
        lastParentKey_ = node.parentKey;
        lastParentPosition_ = listed;
    }
    std::size_t parent = lastParentPosition_;
    // Only folders are moved: a folder whose parent sits at depth kMaxFolderDepth goes under the
    // grandparent, at depth kMaxFolderDepth, while a site stays where it is.
    const bool tooDeep = depths_[parent] >= kMaxFolderDepth && IsFolderKey(node.key);
    if (tooDeep) {
        // The parent is at the deepest level a folder may have, so its own
        // parent may still hold folders; nothing shown is ever deeper.
        parent = PositionOf(nodes_[parent].parentKey);
        if (parent == KeyPositions::npos)
            return false;  // unreachable: a node's shown parent is in the tree
    }
    // The key is inserted before any other change, so a repeated key returns false and leaves
    // nodes_ and depths_ untouched.
    if (!positionByKey_.Insert(node.key, keyHash, nodes_.size(), KeyAt()).second)
        return false;
    if (tooDeep) {
        node.parentKey = nodes_[parent].key;
        ++foldersMovedUp_;
    }
    depths_.push_back(depths_[parent] + 1);
    nodes_.push_back(std::move(node));
    return true;
}

std::size_t FavoriteTree::PositionOf(std::string_view key) const {
    return positionByKey_.Find(key, KeyHash(key), KeyAt());
}

const TreeNode* FavoriteTree::Find(std::string_view key) const {
    const std::size_t position = PositionOf(key);
    return position == KeyPositions::npos ? nullptr : &nodes_[position];
}

std::vector<TreeNode> FavoriteTree::TakeNodes() {
    std::vector<TreeNode> nodes = std::move(nodes_);
    *this = FavoriteTree();
    return nodes;
}

void FavoriteTree::Reserve(std::size_t count) {
    // All three containers grow together, one entry per node.
    nodes_.reserve(count);
    depths_.reserve(count);
    positionByKey_.Reserve(count);
}

}  // namespace fav

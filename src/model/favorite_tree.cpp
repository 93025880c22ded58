#include "model/favorite_tree.h"

#include "model/node_keys.h"

namespace fav {

FavoriteTree::FavoriteTree() {
    TreeNode root{std::string(kRootKey), std::string(), std::string(kRootText),
                  NodeImage::OpenFolder, true};
    nodes_.push_back(std::move(root));
    positionByKey_.Insert(nodes_.front().key, KeyHash(nodes_.front().key), 0, KeyAt());
}

bool FavoriteTree::Append(TreeNode node) {
    const std::uint64_t keyHash = KeyHash(node.key);
    return Append(std::move(node), keyHash);
}

bool FavoriteTree::Append(TreeNode node, std::uint64_t keyHash) {
    if (node.parentKey != lastParentKey_ || lastParentKey_.empty()) {
        if (!Contains(node.parentKey))
            return false;
        lastParentKey_ = node.parentKey;
    }
    if (!positionByKey_.Insert(node.key, keyHash, nodes_.size(), KeyAt()).second)
        return false;
    nodes_.push_back(std::move(node));
    return true;
}

const TreeNode* FavoriteTree::Find(std::string_view key) const {
    const std::size_t position = positionByKey_.Find(key, KeyHash(key), KeyAt());
    return position == KeyPositions::npos ? nullptr : &nodes_[position];
}

void FavoriteTree::Reserve(std::size_t count) {
    nodes_.reserve(count);
    positionByKey_.Reserve(count);
}

}  // namespace fav

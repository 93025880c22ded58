#include "model/favorite_tree.h"

#include "model/node_keys.h"

namespace fav {

FavoriteTree::FavoriteTree() {
    TreeNode root{std::string(kRootKey), std::string(), std::string(kRootText),
                  NodeImage::OpenFolder, true};
    positionByKey_.emplace(root.key, 0);
    nodes_.push_back(std::move(root));
}

bool FavoriteTree::Append(TreeNode node) {
    if (node.parentKey != lastParentKey_ || lastParentKey_.empty()) {
        if (!Contains(node.parentKey))
            return false;
        lastParentKey_ = node.parentKey;
    }
    const auto [it, inserted] = positionByKey_.try_emplace(node.key, nodes_.size());
    if (!inserted)
        return false;
    nodes_.push_back(std::move(node));
    return true;
}

const TreeNode* FavoriteTree::Find(std::string_view key) const {
    const auto it = positionByKey_.find(key);
    return it == positionByKey_.end() ? nullptr : &nodes_[it->second];
}

void FavoriteTree::Reserve(std::size_t count) {
    nodes_.reserve(count);
    positionByKey_.reserve(count);
}

}  // namespace fav

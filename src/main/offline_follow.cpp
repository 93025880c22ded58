#include "main/offline_follow.h"

#include <vector>

#include "main/favorites_tree_view.h"
#include "model/favorite_tree.h"
#include "model/offline_copy.h"
#include "model/site_list.h"

namespace fav {

void KeepViewInOfflineCopy(const FavoritesTreeView& view) {
    const std::shared_ptr<SiteInfos>& sites = SiteList();
    const FavoriteNode root = view.RootNode();
    if (!sites || !root || view.ShownCategory() == 0)
        return;
    FavoriteTree tree;
    // Parents before their children, in the order shown: a walk that keeps
    // a stack of the nodes still to visit, last child pushed first.
    std::vector<FavoriteNode> pending;
    for (int row = root.childCount() - 1; row >= 0; --row)
        pending.push_back(root.child(row));
    while (!pending.empty()) {
        const FavoriteNode node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        TreeNode copy;
        copy.key = node.Key().toStdString();
        copy.parentKey = node.parent().Key().toStdString();
        copy.text = node.text(0).toStdString();
        copy.image = node.Image();
        copy.expanded = node.isExpanded();
        tree.Append(std::move(copy));
        for (int row = node.childCount() - 1; row >= 0; --row)
            pending.push_back(node.child(row));
    }
    KeepShownList(view.ShownCategory(), tree, *sites);
}

}  // namespace fav

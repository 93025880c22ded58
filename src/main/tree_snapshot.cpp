#include "main/tree_snapshot.h"

#include "main/favorites_tree_view.h"

namespace fav {
namespace {

void AppendBelow(const FavoriteNode& item, FavoriteTree& tree) {
    const std::string parentKey = FavoritesTreeView::KeyOf(item).toStdString();
    for (int i = 0; i < item.childCount(); ++i) {
        const FavoriteNode child = item.child(i);
        tree.Append(TreeNode{
            FavoritesTreeView::KeyOf(child).toStdString(), parentKey, child->text(0).toStdString(),
            static_cast<NodeImage>(FavoritesTreeView::ImageOf(child)), child->isExpanded()});
        AppendBelow(child, tree);
    }
}

}  // namespace

FavoriteTree TreeSnapshot(const FavoritesTreeView& view) {
    FavoriteTree tree;
    // The view holds one top node, the root; the description starts with its own.
    if (const FavoriteNode root = view.RootNode())
        AppendBelow(root, tree);
    return tree;
}

}  // namespace fav

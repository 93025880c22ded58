#include "main/tree_snapshot.h"

#include <QTreeWidgetItem>

#include "main/favorites_tree_view.h"

namespace fav {
namespace {

void AppendBelow(const QTreeWidgetItem& item, FavoriteTree& tree) {
    const std::string parentKey = FavoritesTreeView::KeyOf(&item).toStdString();
    for (int i = 0; i < item.childCount(); ++i) {
        const QTreeWidgetItem* child = item.child(i);
        tree.Append(TreeNode{
            FavoritesTreeView::KeyOf(child).toStdString(), parentKey, child->text(0).toStdString(),
            static_cast<NodeImage>(FavoritesTreeView::ImageOf(child)), child->isExpanded()});
        AppendBelow(*child, tree);
    }
}

}  // namespace

FavoriteTree TreeSnapshot(const FavoritesTreeView& view) {
    FavoriteTree tree;
    // The view holds one top node, the root; the description starts with its own.
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        AppendBelow(*view.topLevelItem(i), tree);
    return tree;
}

}  // namespace fav

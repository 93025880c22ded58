#pragma once

// The favourites tree as the user sees it from the top, one line per node:
// "key<parent text image" and "+" for an expanded node, "-" for a collapsed one.

#include <QStringList>
#include <vector>

#include "main/favorites_tree_view.h"

namespace fav::testing {

inline void AppendTreeLines(const FavoriteNode& item, QStringList& lines) {
    const QString parentKey = FavoritesTreeView::KeyOf(item->parent());
    lines << FavoritesTreeView::KeyOf(item) + '<' + parentKey + ' ' + item->text(0) + ' ' +
                 QString::number(FavoritesTreeView::ImageOf(item)) +
                 (item->isExpanded() ? '+' : '-');
    for (int i = 0; i < item->childCount(); ++i)
        AppendTreeLines(item->child(i), lines);
}

inline QStringList TreeLines(const FavoritesTreeView& tree) {
    QStringList lines;
    if (const FavoriteNode root = tree.RootNode())
        AppendTreeLines(root, lines);
    return lines;
}

// Every node of the tree, the root first, each before its children.
inline std::vector<FavoriteNode> AllNodes(const FavoritesTreeView& tree) {
    std::vector<FavoriteNode> nodes;
    std::vector<FavoriteNode> pending;
    if (const FavoriteNode root = tree.RootNode())
        pending.push_back(root);
    while (!pending.empty()) {
        const FavoriteNode node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        for (int i = node->childCount() - 1; i >= 0; --i)
            pending.push_back(node->child(i));
    }
    return nodes;
}

// The root alone, as every load starts.
inline const QString kRootLine = QString::fromUtf8("root< 즐겨찾기 3+");

}  // namespace fav::testing

#pragma once

// The favourites tree as the user sees it from the top, one line per node:
// "key<parent text image" and "+" for an expanded node, "-" for a collapsed one.

#include <QStringList>
#include <QTreeWidgetItem>

#include "main/favorites_tree_view.h"

namespace fav::testing {

inline void AppendTreeLines(const QTreeWidgetItem* item, QStringList& lines) {
    const QString parentKey = FavoritesTreeView::KeyOf(item->parent());
    lines << FavoritesTreeView::KeyOf(item) + '<' + parentKey + ' ' + item->text(0) + ' ' +
                 QString::number(FavoritesTreeView::ImageOf(item)) +
                 (item->isExpanded() ? '+' : '-');
    for (int i = 0; i < item->childCount(); ++i)
        AppendTreeLines(item->child(i), lines);
}

inline QStringList TreeLines(const FavoritesTreeView& tree) {
    QStringList lines;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        AppendTreeLines(tree.topLevelItem(i), lines);
    return lines;
}

// The root alone, as every load starts.
inline const QString kRootLine = QString::fromUtf8("root< 즐겨찾기 3+");

}  // namespace fav::testing

#pragma once

#include <QSet>
#include <QString>

namespace fav {

class FavoritesTreeView;

// What the user had in view in the tree: the selected node, the open
// folders and how far the tree was scrolled. A reload of the same category
// (another PC changed it, F5) puts them back, so the tree does not jump.
struct TreeViewState {
    QString currentKey;
    QSet<QString> openFolders;
    int scroll = 0;
    int horizontalScroll = 0;
};

TreeViewState CaptureViewState(const FavoritesTreeView& view);
// Nodes that are gone are passed over; a selected node that is gone leaves
// its parent selected when that is still there, else the root.
void RestoreViewState(FavoritesTreeView& view, const TreeViewState& state,
                      const QString& currentParentKey);

}  // namespace fav

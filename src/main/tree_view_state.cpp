/*
 * Saves and restores what the user sees in the favourites tree around a reload of the same
 * category. CaptureViewState walks only the open folders from the root and records the current
 * node's key, both scroll positions and the keys of the expanded folders. RestoreViewState then
 * walks every folder of the reloaded tree, opening or closing each one to match the saved set. It
 * then picks a current node by key, with fallbacks, and sets the scroll positions last.
 */
#include "main/tree_view_state.h"

#include <QScrollBar>
#include <vector>

#include "main/favorites_tree_view.h"
#include "model/node_keys.h"

namespace fav {

TreeViewState CaptureViewState(const FavoritesTreeView& view) {
    TreeViewState state;
    state.currentKey = view.CurrentNode().Key();
    state.scroll = view.verticalScrollBar()->value();
    state.horizontalScroll = view.horizontalScrollBar()->value();
    // Only folders can be open, and a closed folder's inside is not in view.
    std::vector<FavoriteNode> open{view.RootNode()};
    // Depth-first with a stack; the visiting order does not matter because only the set of keys is
    // kept.
    while (!open.empty()) {
        const FavoriteNode node = open.back();
        open.pop_back();
        // An empty view gives a null root, which ends the walk with no open folders.
        if (!node)
            continue;
        const int count = node.childCount();
        for (int row = 0; row < count; ++row) {
            const FavoriteNode child = node.child(row);
            if (child.isExpanded()) {
                state.openFolders.insert(child.Key());
                open.push_back(child);
            }
        }
    }
    return state;
}

void RestoreViewState(FavoritesTreeView& view, const TreeViewState& state,
                      const QString& currentParentKey) {
    // Every folder the load shows open that the user had closed is closed
    // again, and the other way round.
    std::vector<FavoriteNode> folders{view.RootNode()};
    while (!folders.empty()) {
        const FavoriteNode node = folders.back();
        folders.pop_back();
        if (!node)
            continue;
        const int count = node.childCount();
        for (int row = 0; row < count; ++row) {
            const FavoriteNode child = node.child(row);
            const QString key = child.Key();
            // Sites are skipped: only folders can be open, and only folders have children to walk.
            if (!IsFolderKey(key.toStdString()))
                continue;
            const bool open = state.openFolders.contains(key);
            if (child.isExpanded() != open)
                view.ShowExpanded(child, open);
            // Closed folders are walked too, so that an open folder nested under a closed one is
            // still set as the user left it.
            folders.push_back(child);
        }
    }
    FavoriteNode current = view.Node(state.currentKey);
    if (!current)
        current = view.Node(currentParentKey);
    if (!current)
        current = view.RootNode();
    view.SetCurrentNode(current);
    // The scroll is set after expansion and selection, since both can change the tree's height and
    // scroll position.
    view.verticalScrollBar()->setValue(state.scroll);
    view.horizontalScrollBar()->setValue(state.horizontalScroll);
}

}  // namespace fav

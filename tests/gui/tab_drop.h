#pragma once

// What a drag of a tree node delivers to the category tabs.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QToolButton>
#include <cstdint>
#include <memory>

#include "main/category_tabs.h"
#include "main/favorites_tree_view.h"

namespace fav::testing {

// The drag of the tree's node `dragKey` (shown from `category`) over the tab
// at `index`, dropped there when `drop` and taken; whether it was taken.
inline bool DragOntoTab(CategoryTabs& tabs, const QString& dragKey, std::int32_t category,
                        int index, bool drop) {
    const QPoint at = tabs.TabAt(index)->geometry().center();
    std::unique_ptr<QMimeData> data(FavoritesTreeView::DragData(dragKey, category));
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tabs, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tabs, &move);
    if (drop && move.isAccepted()) {
        QDropEvent dropped(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&tabs, &dropped);
    }
    return move.isAccepted();
}

}  // namespace fav::testing

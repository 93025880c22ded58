#pragma once

#include <QModelIndex>
#include <QObject>
#include <functional>

class QTreeView;

namespace fav {

// What the favourites tree does for keyboard users and for long names:
// Enter on the current node runs `open` with it (a site opens as on a
// double-click), and a node whose name the tree cuts off with "…" shows the
// whole name as its tooltip.
class TreeAssist final : public QObject {
    Q_OBJECT

public:
    TreeAssist(QTreeView* tree, std::function<void(const QModelIndex&)> open);

    // Whether the node's name is cut off in the tree as it is laid out now.
    bool IsNameCutOff(const QModelIndex& index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeView* tree_;
    std::function<void(const QModelIndex&)> open_;
};

}  // namespace fav

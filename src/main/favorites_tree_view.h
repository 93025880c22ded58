#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidget>

#include "model/favorite_tree.h"

namespace fav {

// tvList: shows one category's folders and sites. Nodes are addressed by
// their keys ("root", "fld…", "site…") through a hash, so finding a node
// takes constant time however large the category.
class FavoritesTreeView final : public QTreeWidget {
    Q_OBJECT
public:
    explicit FavoritesTreeView(QWidget* parent = nullptr);

    // Replaces every node with the tree's, in its order.
    void Render(const FavoriteTree& tree);

    QTreeWidgetItem* Node(const QString& key) const { return byKey_.value(key, nullptr); }
    static QString KeyOf(const QTreeWidgetItem* item);
    // The number of the node's picture (1 to 4); 0 for no node.
    static int ImageOf(const QTreeWidgetItem* item);

    // Appends a node as the last child of parentKey; null (nothing added)
    // when the parent is missing or the key is taken.
    QTreeWidgetItem* AddNode(const QString& parentKey, const QString& key, const QString& text,
                             NodeImage image);
    // Removes the node and everything below it; false for an unknown key.
    bool RemoveNode(const QString& key);
    bool RenameNode(const QString& key, const QString& text);
    // Gives the node another of the four pictures; false for an unknown key.
    bool SetNodeImage(const QString& key, NodeImage image);

    // The node at a point of the viewport, or null.
    QTreeWidgetItem* NodeAt(const QPoint& point) const { return itemAt(point); }

private:
    QTreeWidgetItem* MakeItem(const QString& key, const QString& text, NodeImage image);
    void Forget(QTreeWidgetItem* item);

    QHash<QString, QTreeWidgetItem*> byKey_;
};

}  // namespace fav

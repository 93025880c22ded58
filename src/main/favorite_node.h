#pragma once

#include <QString>
#include <QTreeWidgetItem>

#include "model/favorite_tree.h"

namespace fav {

// One node of the favourites tree: its key and the number of its picture
// kept in plain members instead of the item's list of role values, beside
// the label the item keeps itself. A category of 100 000 sites makes as many
// nodes on every load, so each costs only itself, its label and its key; the
// picture is one of four icons shared by every node.
class FavoriteNode final : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;
    // Roles beside the label and the picture: the key and the picture's
    // number, which a QIcon cannot tell.
    static constexpr int kKeyRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;

    FavoriteNode(QString key, QString text, NodeImage image, Qt::ItemFlags flags);

    // The node if the item is one, else null.
    static FavoriteNode* From(QTreeWidgetItem* item);
    static const FavoriteNode* From(const QTreeWidgetItem* item);

    const QString& Key() const { return key_; }
    NodeImage Image() const { return image_; }
    // Changes the picture and repaints the node when it is shown.
    void SetImage(NodeImage image);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;
    // A deep copy, children included, that keeps key, label and picture.
    QTreeWidgetItem* clone() const override;

private:
    QString key_;
    NodeImage image_;
};

}  // namespace fav

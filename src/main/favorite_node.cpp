#include "main/favorite_node.h"

#include <QIcon>
#include <utility>
#include <vector>

#include "main/node_icons.h"

namespace fav {
namespace {

const QIcon& SharedIcon(NodeImage image) {
    // Icons are shared, so 100 000 nodes hold four pictures between them.
    static const QIcon icons[] = {NodeIcon(NodeImage::Site), NodeIcon(NodeImage::SiteWithLogin),
                                  NodeIcon(NodeImage::OpenFolder),
                                  NodeIcon(NodeImage::ClosedFolder)};
    return icons[static_cast<int>(image) - 1];
}

bool IsKnownImage(int number) {
    return number >= static_cast<int>(NodeImage::Site) &&
           number <= static_cast<int>(NodeImage::ClosedFolder);
}

}  // namespace

FavoriteNode::FavoriteNode(QString key, QString text, NodeImage image, Qt::ItemFlags flags)
    : QTreeWidgetItem(kType), key_(std::move(key)), image_(image) {
    // The label stays the item's own: it also gives the item its one
    // column, which the model's change notices are sized by.
    QTreeWidgetItem::setData(0, Qt::DisplayRole, text);
    setFlags(flags);
}

FavoriteNode* FavoriteNode::From(QTreeWidgetItem* item) {
    return item != nullptr && item->type() == kType ? static_cast<FavoriteNode*>(item) : nullptr;
}

const FavoriteNode* FavoriteNode::From(const QTreeWidgetItem* item) {
    return item != nullptr && item->type() == kType ? static_cast<const FavoriteNode*>(item)
                                                    : nullptr;
}

void FavoriteNode::SetImage(NodeImage image) {
    if (image_ == image)
        return;
    image_ = image;
    emitDataChanged();
}

QVariant FavoriteNode::data(int column, int role) const {
    if (column != 0)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
        case Qt::DecorationRole:
            return SharedIcon(image_);
        case kKeyRole:
            return key_;
        case kImageRole:
            return static_cast<int>(image_);
        default:
            return QTreeWidgetItem::data(column, role);
    }
}

void FavoriteNode::setData(int column, int role, const QVariant& value) {
    if (column != 0) {
        QTreeWidgetItem::setData(column, role, value);
        return;
    }
    switch (role) {
        case kImageRole:
            // A number outside the four pictures would name no icon.
            if (IsKnownImage(value.toInt()))
                SetImage(static_cast<NodeImage>(value.toInt()));
            return;
        case kKeyRole:
        case Qt::DecorationRole:
            // The key names the node for good, and the picture follows the
            // picture's number alone.
            return;
        default:
            QTreeWidgetItem::setData(column, role, value);
            return;
    }
}

QTreeWidgetItem* FavoriteNode::clone() const {
    auto* top = new FavoriteNode(key_, text(0), image_, flags());
    // Without recursion: a deep tree cannot exhaust the stack.
    std::vector<std::pair<const QTreeWidgetItem*, QTreeWidgetItem*>> pending{{this, top}};
    while (!pending.empty()) {
        const auto [original, copy] = pending.back();
        pending.pop_back();
        for (int i = 0; i < original->childCount(); ++i) {
            const QTreeWidgetItem* child = original->child(i);
            const FavoriteNode* node = From(child);
            QTreeWidgetItem* childCopy =
                node != nullptr
                    ? new FavoriteNode(node->key_, node->text(0), node->image_, node->flags())
                    : new QTreeWidgetItem(*child);
            copy->addChild(childCopy);
            pending.emplace_back(child, childCopy);
        }
    }
    return top;
}

}  // namespace fav

#include "main/favorites_tree_view.h"

#include <QHeaderView>

#include "main/node_icons.h"

namespace fav {
namespace {

constexpr int kKeyRole = Qt::UserRole;
// The picture's number, kept beside the icon: a QIcon cannot say which of
// the four pictures it is.
constexpr int kImageRole = Qt::UserRole + 1;

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FavoritesTreeView::FavoritesTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("tvList");
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);  // keeps large trees fast to lay out
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(true);
}

QString FavoritesTreeView::KeyOf(const QTreeWidgetItem* item) {
    return item != nullptr ? item->data(0, kKeyRole).toString() : QString();
}

int FavoritesTreeView::ImageOf(const QTreeWidgetItem* item) {
    return item != nullptr ? item->data(0, kImageRole).toInt() : 0;
}

QTreeWidgetItem* FavoritesTreeView::MakeItem(const QString& key, const QString& text,
                                             NodeImage image) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, kKeyRole, key);
    item->setData(0, kImageRole, static_cast<int>(image));
    item->setIcon(0, NodeIcon(image));
    return item;
}

void FavoritesTreeView::Render(const FavoriteTree& tree) {
    setUpdatesEnabled(false);
    clear();
    byKey_.clear();
    byKey_.reserve(static_cast<qsizetype>(tree.size()));

    // Icons are shared, so 100 000 nodes hold four pictures between them.
    const QIcon icons[] = {NodeIcon(NodeImage::Site), NodeIcon(NodeImage::SiteWithLogin),
                           NodeIcon(NodeImage::OpenFolder), NodeIcon(NodeImage::ClosedFolder)};
    std::vector<QTreeWidgetItem*> expandedItems;
    QTreeWidgetItem* rootItem = nullptr;
    // Build the whole hierarchy before it enters the view: appending to items
    // that no view shows yet costs no layout work.
    for (const TreeNode& node : tree.nodes()) {
        const QString key = ToQt(node.key);
        auto* item = new QTreeWidgetItem(QStringList{ToQt(node.text)});
        item->setData(0, kKeyRole, key);
        item->setData(0, kImageRole, static_cast<int>(node.image));
        item->setIcon(0, icons[static_cast<int>(node.image) - 1]);
        if (node.parentKey.empty()) {
            rootItem = item;
        } else if (QTreeWidgetItem* parentItem = byKey_.value(ToQt(node.parentKey), nullptr)) {
            parentItem->addChild(item);
        } else {
            delete item;  // the model never yields an orphan; stay safe if it did
            continue;
        }
        byKey_.insert(key, item);
        if (node.expanded)
            expandedItems.push_back(item);
    }
    if (rootItem != nullptr)
        addTopLevelItem(rootItem);
    for (QTreeWidgetItem* item : expandedItems)
        item->setExpanded(true);
    setUpdatesEnabled(true);
}

QTreeWidgetItem* FavoritesTreeView::AddNode(const QString& parentKey, const QString& key,
                                            const QString& text, NodeImage image) {
    QTreeWidgetItem* parentItem = Node(parentKey);
    if (parentItem == nullptr || byKey_.contains(key))
        return nullptr;
    QTreeWidgetItem* item = MakeItem(key, text, image);
    parentItem->addChild(item);
    byKey_.insert(key, item);
    return item;
}

void FavoritesTreeView::Forget(QTreeWidgetItem* item) {
    byKey_.remove(KeyOf(item));
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
}

bool FavoritesTreeView::RemoveNode(const QString& key) {
    QTreeWidgetItem* item = Node(key);
    if (item == nullptr)
        return false;
    Forget(item);
    delete item;  // QTreeWidgetItem detaches itself and deletes its children
    return true;
}

bool FavoritesTreeView::RenameNode(const QString& key, const QString& text) {
    QTreeWidgetItem* item = Node(key);
    if (item == nullptr)
        return false;
    item->setText(0, text);
    return true;
}

bool FavoritesTreeView::SetNodeImage(const QString& key, NodeImage image) {
    QTreeWidgetItem* item = Node(key);
    if (item == nullptr)
        return false;
    item->setData(0, kImageRole, static_cast<int>(image));
    item->setIcon(0, NodeIcon(image));
    return true;
}

}  // namespace fav

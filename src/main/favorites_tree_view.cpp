#include "main/favorites_tree_view.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>

#include "main/node_icons.h"
#include "model/drop_rule.h"
#include "model/node_keys.h"
#include "model/site_list.h"

namespace fav {
namespace {

constexpr int kKeyRole = Qt::UserRole;
// The picture's number, kept beside the icon: a QIcon cannot say which of
// the four pictures it is.
constexpr int kImageRole = Qt::UserRole + 1;

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const QIcon& SharedIcon(NodeImage image) {
    // Icons are shared, so 100 000 nodes hold four pictures between them.
    static const QIcon icons[] = {NodeIcon(NodeImage::Site), NodeIcon(NodeImage::SiteWithLogin),
                                  NodeIcon(NodeImage::OpenFolder),
                                  NodeIcon(NodeImage::ClosedFolder)};
    return icons[static_cast<int>(image) - 1];
}

// Folders and sites can be renamed in place and dragged; the root neither.
Qt::ItemFlags FlagsFor(const QString& key) {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (CanDrag(key.toStdString()))
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return flags;
}

}  // namespace

FavoritesTreeView::FavoritesTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("tvList");
    setAccessibleName(QStringLiteral("즐겨찾기 트리"));
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);  // keeps large trees fast to lay out
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // F2 opens the selected label for typing, as the edit command does. A
    // click never does: the press selects the node before the view sees it,
    // so every first click would look like a click on a selected label.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The selection marks the drop target.
    setDropIndicatorShown(false);
    header()->setStretchLastSection(true);

    const auto reportToggle = [this](QTreeWidgetItem* item, bool expanded) {
        if (!rendering_)
            emit FolderToggled(item, expanded);
    };
    connect(this, &QTreeWidget::itemExpanded, this,
            [reportToggle](QTreeWidgetItem* item) { reportToggle(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [reportToggle](QTreeWidgetItem* item) { reportToggle(item, false); });
}

QString FavoritesTreeView::KeyOf(const QTreeWidgetItem* item) {
    return item != nullptr ? item->data(0, kKeyRole).toString() : QString();
}

int FavoritesTreeView::ImageOf(const QTreeWidgetItem* item) {
    return item != nullptr ? item->data(0, kImageRole).toInt() : 0;
}

void FavoritesTreeView::SetImage(QTreeWidgetItem* item, NodeImage image) {
    if (item == nullptr)
        return;
    item->setData(0, kImageRole, static_cast<int>(image));
    item->setIcon(0, SharedIcon(image));
}

std::vector<std::string> FavoritesTreeView::AncestorKeys(const QTreeWidgetItem* item) {
    std::vector<std::string> keys;
    for (const QTreeWidgetItem* up = item != nullptr ? item->parent() : nullptr; up != nullptr;
         up = up->parent())
        keys.push_back(KeyOf(up).toStdString());
    return keys;
}

QTreeWidgetItem* FavoritesTreeView::MakeItem(const QString& key, const QString& text,
                                             NodeImage image) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, kKeyRole, key);
    item->setFlags(FlagsFor(key));
    SetImage(item, image);
    return item;
}

void FavoritesTreeView::Render(const FavoriteTree& tree, std::int32_t category) {
    rendering_ = true;
    setUpdatesEnabled(false);
    clear();
    byKey_.clear();
    byKey_.reserve(static_cast<qsizetype>(tree.size()));
    shownCategory_ = category;
    labelEditKey_.clear();

    std::vector<QTreeWidgetItem*> expandedItems;
    QTreeWidgetItem* rootItem = nullptr;
    // Build the whole hierarchy before it enters the view: appending to items
    // that no view shows yet costs no layout work.
    for (const TreeNode& node : tree.nodes()) {
        QTreeWidgetItem* item = MakeItem(ToQt(node.key), ToQt(node.text), node.image);
        if (node.parentKey.empty()) {
            rootItem = item;
        } else if (QTreeWidgetItem* parentItem = byKey_.value(ToQt(node.parentKey), nullptr)) {
            parentItem->addChild(item);
        } else {
            delete item;  // the model never yields an orphan; stay safe if it did
            continue;
        }
        byKey_.insert(KeyOf(item), item);
        if (node.expanded)
            expandedItems.push_back(item);
    }
    if (rootItem != nullptr)
        addTopLevelItem(rootItem);
    for (QTreeWidgetItem* item : expandedItems)
        item->setExpanded(true);
    setUpdatesEnabled(true);
    rendering_ = false;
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
    // Without recursion: a deep tree cannot exhaust the stack.
    std::vector<QTreeWidgetItem*> pending{item};
    while (!pending.empty()) {
        QTreeWidgetItem* next = pending.back();
        pending.pop_back();
        byKey_.remove(KeyOf(next));
        for (int i = 0; i < next->childCount(); ++i)
            pending.push_back(next->child(i));
    }
}

bool FavoritesTreeView::RemoveNode(const QString& key) {
    QTreeWidgetItem* item = Node(key);
    if (item == nullptr || item->parent() == nullptr)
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
    SetImage(item, image);
    return true;
}

void FavoritesTreeView::StartLabelEdit(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    setCurrentItem(item);
    scrollToItem(item);
    editItem(item);
}

bool FavoritesTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool editing = QTreeWidget::edit(index, trigger, event);
    if (editing) {
        labelEditKey_ = KeyOf(itemFromIndex(index));
        typedLabel_.reset();
    }
    return editing;
}

void FavoritesTreeView::commitData(QWidget* editor) {
    // The label keeps its text until the service has agreed to the new one,
    // so the typed text is only remembered here, never written to the node.
    if (const auto* line = qobject_cast<QLineEdit*>(editor))
        typedLabel_ = line->text();
}

void FavoritesTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTreeWidget::closeEditor(editor, hint);
    const QString key = labelEditKey_;
    const std::optional<QString> typed = typedLabel_;
    labelEditKey_.clear();
    typedLabel_.reset();
    // The editor is gone by now, so the request the window sends cannot meet
    // a second commit of the same edit.
    if (typed && !key.isEmpty())
        emit LabelEdited(key, *typed);
}

void FavoritesTreeView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
        case Qt::Key_Delete:
            emit DeletePressed();
            return;
        case Qt::Key_C:
            if (ctrl) {
                emit CopyPressed();
                return;
            }
            break;
        case Qt::Key_V:
            if (ctrl) {
                emit PastePressed();
                return;
            }
            break;
        default:
            break;
    }
    QTreeWidget::keyPressEvent(event);
}

void FavoritesTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit PopupRequested(event->globalPosition().toPoint());
}

void FavoritesTreeView::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse's menu comes with the right button's release; the menu key
    // shows it at the selected node. Either way the window's own menu stays
    // out of the tree.
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse) {
        const QRect row = visualItemRect(currentItem());
        const QPoint at = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
        emit PopupRequested(viewport()->mapToGlobal(at));
    }
}

QMimeData* FavoritesTreeView::DragData(const QString& key, std::int32_t category) {
    auto* data = new QMimeData;
    data->setData(kDragFormat, (key + '\n' + QString::number(category)).toUtf8());
    return data;
}

std::optional<FavoritesTreeView::DragPayload> FavoritesTreeView::ReadDragData(
    const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(kDragFormat))
        return std::nullopt;
    const QStringList parts = QString::fromUtf8(data->data(kDragFormat)).split('\n');
    if (parts.size() != 2)
        return std::nullopt;
    bool number = false;
    const std::int32_t category = parts[1].toInt(&number);
    if (!number || !CanDrag(parts[0].toStdString()))
        return std::nullopt;
    return DragPayload{parts[0], category};
}

QStringList FavoritesTreeView::mimeTypes() const {
    return {QString::fromLatin1(kDragFormat)};
}

Qt::DropActions FavoritesTreeView::supportedDropActions() const {
    return Qt::MoveAction;
}

QPixmap FavoritesTreeView::DragPicture(QTreeWidgetItem* item) {
    QRect row = visualItemRect(item);
    if (!row.isValid())
        return {};
    // The picture and the label, not the empty rest of the row.
    const int used = iconSize().width() + fontMetrics().horizontalAdvance(item->text(0)) + 16;
    row.setWidth(std::min(row.width(), used));
    return viewport()->grab(row);
}

void FavoritesTreeView::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = currentItem();
    const QString key = KeyOf(item);
    if (!CanDrag(key.toStdString()))
        return;  // the root is never dragged
    auto* drag = new QDrag(this);
    drag->setMimeData(DragData(key, shownCategory_));
    const QPixmap picture = DragPicture(item);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(8, picture.height() / 2));
    }
    emit DragStarted(key);
    // The move itself is made by the window once the drop is reported; the
    // view never takes the node out on its own.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

bool FavoritesTreeView::WouldMove(const DragPayload& payload, QTreeWidgetItem* target) const {
    if (target == nullptr)
        return false;
    return PlanDrop(payload.key.toStdString(), KeyOf(target).toStdString(), AncestorKeys(target),
                    SiteList().get())
        .has_value();
}

void FavoritesTreeView::dragEnterEvent(QDragEnterEvent* event) {
    QTreeWidget::dragEnterEvent(event);
    if (ReadDragData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FavoritesTreeView::dragMoveEvent(QDragMoveEvent* event) {
    // The base scrolls near the edges and opens folders held over.
    QTreeWidget::dragMoveEvent(event);
    const std::optional<DragPayload> payload = ReadDragData(event->mimeData());
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (!payload) {
        event->ignore();
        return;
    }
    if (target != nullptr)
        setCurrentItem(target);
    if (WouldMove(*payload, target)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FavoritesTreeView::dropEvent(QDropEvent* event) {
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    const std::optional<DragPayload> payload = ReadDragData(event->mimeData());
    if (!payload) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    emit NodeDropped(payload->key, payload->category, KeyOf(itemAt(event->position().toPoint())));
}

}  // namespace fav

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
#include <QSignalBlocker>
#include <algorithm>
#include <system_error>

#include "main/favorite_node.h"
#include "main/node_disposal.h"
#include "model/drop_rule.h"
#include "model/node_keys.h"
#include "model/site_list.h"

namespace fav {
namespace {

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Folders and sites can be renamed in place and dragged; the root neither.
Qt::ItemFlags FlagsFor(std::string_view key) {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (CanDrag(key))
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
        if (rendering_)
            return;
        if (readOnly_ && IsFolderKey(KeyOf(item).toStdString())) {
            SetImage(item, expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder);
            return;
        }
        if (!readOnly_)
            emit FolderToggled(item, expanded);
    };
    connect(this, &QTreeWidget::itemExpanded, this,
            [reportToggle](QTreeWidgetItem* item) { reportToggle(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [reportToggle](QTreeWidgetItem* item) { reportToggle(item, false); });
}

QString FavoritesTreeView::KeyOf(const QTreeWidgetItem* item) {
    if (const FavoriteNode* node = FavoriteNode::From(item))
        return node->Key();
    return item != nullptr ? item->data(0, FavoriteNode::kKeyRole).toString() : QString();
}

int FavoritesTreeView::ImageOf(const QTreeWidgetItem* item) {
    return item != nullptr ? item->data(0, FavoriteNode::kImageRole).toInt() : 0;
}

void FavoritesTreeView::SetImage(QTreeWidgetItem* item, NodeImage image) {
    if (FavoriteNode* node = FavoriteNode::From(item))
        node->SetImage(image);
}

std::vector<std::string> FavoritesTreeView::AncestorKeys(const QTreeWidgetItem* item) {
    std::vector<std::string> keys;
    for (const QTreeWidgetItem* up = item != nullptr ? item->parent() : nullptr; up != nullptr;
         up = up->parent())
        keys.push_back(KeyOf(up).toStdString());
    return keys;
}

void FavoritesTreeView::Render(const FavoriteTree& tree, std::int32_t category) {
    rendering_ = true;
    setUpdatesEnabled(false);
    // The map lets go of the keys first, so each key is freed once, with its
    // node; a fill still running ends before the nodes it reads go.
    const qsizetype oldNodes = Keys().size();
    Keys().clear();
    if (oldNodes >= kNodesWorthAThread) {
        // The old hierarchy leaves the view in one piece and is deleted away
        // from the window's thread.
        std::vector<QTreeWidgetItem*> old;
        while (topLevelItemCount() > 0)
            old.push_back(takeTopLevelItem(topLevelItemCount() - 1));
        disposal_.Dispose(std::move(old));
    }
    clear();
    shownCategory_ = category;
    labelEditKey_.clear();

    // A large tree is built only once the old one's memory is free again,
    // so two large trees never take room at the same time. The deletion has
    // had the whole request to run; normally nothing is left to wait for.
    if (static_cast<qsizetype>(tree.size()) >= kNodesWorthAThread)
        disposal_.Finish();
    std::vector<BuiltNode> built = BuildDetached(tree);
    if (!built.empty() && built.front().item != nullptr) {
        // One insertion for the whole hierarchy: the view learns of it once.
        addTopLevelItem(built.front().item);
        FillKeysAside(built);
        OpenFolders(tree, built);
    }
    setUpdatesEnabled(true);
    rendering_ = false;
}

namespace {

QHash<HashedKey, QTreeWidgetItem*> KeyMapOf(const std::vector<FavoriteNode*>& nodes) {
    QHash<HashedKey, QTreeWidgetItem*> keys;
    keys.reserve(static_cast<qsizetype>(nodes.size()));
    for (FavoriteNode* node : nodes)
        keys.insert(HashedKey(node->Key()), node);
    return keys;
}

}  // namespace

void FavoritesTreeView::FillKeysAside(const std::vector<BuiltNode>& built) {
    std::vector<FavoriteNode*> nodes;
    nodes.reserve(built.size());
    for (const BuiltNode& node : built) {
        if (node.item != nullptr)
            nodes.push_back(node.item);
    }
    if (static_cast<qsizetype>(nodes.size()) < kNodesWorthAThread) {
        byKey_ = KeyMapOf(nodes);
        return;
    }
    // Filling a map of 100 000 keys is mostly waiting for memory; it runs
    // beside the opening of the folders and the first paint, and the first
    // use of a key waits for it. The other thread reads nothing but the
    // nodes' keys, which never change; the nodes stay until it has ended.
    try {
        keysBeingFilled_ = std::async(std::launch::async, [nodes] { return KeyMapOf(nodes); });
    } catch (const std::system_error&) {
        // No thread to be had: the map is filled here and now.
        byKey_ = KeyMapOf(nodes);
    }
}

QHash<HashedKey, QTreeWidgetItem*>& FavoritesTreeView::Keys() const {
    if (keysBeingFilled_.valid())
        byKey_ = keysBeingFilled_.get();
    return byKey_;
}

std::vector<FavoritesTreeView::BuiltNode> FavoritesTreeView::BuildDetached(
    const FavoriteTree& tree) {
    const std::vector<TreeNode>& nodes = tree.nodes();
    std::vector<BuiltNode> built(nodes.size());
    // Parents come before their children, so every node is appended to a
    // parent that no view shows yet and that has no children of its own
    // below the new one: each append costs the same, however large the tree.
    // Neighbours mostly share their parent, so the last one found is tried
    // before the description's own lookup.
    const TreeNode* lastParent = nullptr;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TreeNode& node = nodes[i];
        FavoriteNode* parent = nullptr;
        if (i != 0) {
            if (lastParent == nullptr || lastParent->key != node.parentKey)
                lastParent = tree.Find(node.parentKey);
            if (lastParent == nullptr)
                continue;  // the description never holds an orphan; stay safe if it did
            built[i].parent = static_cast<std::size_t>(lastParent - nodes.data());
            parent = built[built[i].parent].item;
            if (parent == nullptr)
                continue;
        }
        auto* item =
            new FavoriteNode(ToQt(node.key), ToQt(node.text), node.image, FlagsFor(node.key));
        built[i].item = item;
        if (parent != nullptr) {
            built[i].row = parent->childCount();
            parent->addChild(item);
        }
    }
    return built;
}

void FavoritesTreeView::OpenFolders(const FavoriteTree& tree, std::vector<BuiltNode>& built) {
    const std::vector<TreeNode>& nodes = tree.nodes();
    // Each index is made from its parent's and its row, known from the build:
    // asking the view for an item's index searches the parent's children.
    built.front().index = indexFromItem(built.front().item);
    // The load restores what the service stored: the view's own expand
    // signals, which would report each folder as opened by the user, stay
    // silent.
    const QSignalBlocker silent(this);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        BuiltNode& node = built[i];
        if (node.item == nullptr)
            continue;
        if (i != 0 && (node.item->childCount() > 0 || nodes[i].expanded)) {
            node.index = model()->index(node.row, 0, built[node.parent].index);
        }
        if (nodes[i].expanded)
            QTreeView::setExpanded(node.index, true);
    }
}

QTreeWidgetItem* FavoritesTreeView::AddNode(const QString& parentKey, const QString& key,
                                            const QString& text, NodeImage image) {
    QTreeWidgetItem* parentItem = Node(parentKey);
    if (parentItem == nullptr || Keys().contains(HashedKey(key)))
        return nullptr;
    auto* item = new FavoriteNode(key, text, image, FlagsFor(key.toStdString()));
    parentItem->addChild(item);
    Keys().insert(HashedKey(item->Key()), item);
    return item;
}

void FavoritesTreeView::Forget(QTreeWidgetItem* item) {
    // Without recursion: a deep tree cannot exhaust the stack.
    std::vector<QTreeWidgetItem*> pending{item};
    while (!pending.empty()) {
        QTreeWidgetItem* next = pending.back();
        pending.pop_back();
        Keys().remove(HashedKey(KeyOf(next)));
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

void FavoritesTreeView::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    setDragEnabled(!readOnly);
    setAcceptDrops(!readOnly);
    viewport()->setAcceptDrops(!readOnly);
    setDragDropMode(readOnly ? QAbstractItemView::NoDragDrop : QAbstractItemView::DragDrop);
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::EditKeyPressed);
}

bool FavoritesTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (readOnly_)
        return false;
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
    // The window's commands (Delete, Ctrl+C, Ctrl+V) reach it as the keys of
    // its actions before this.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The other key for a pop-up menu, as the Menu key.
        ShowPopupAtCurrent();
        return;
    }
    // Copying is the program's own clipboard's business: a copy the window
    // did not take fills nothing, the system's clipboard included.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        return;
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
    if (event->reason() != QContextMenuEvent::Mouse)
        ShowPopupAtCurrent();
}

void FavoritesTreeView::ShowPopupAtCurrent() {
    const QRect row = visualItemRect(currentItem());
    const QPoint at = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
    emit PopupRequested(viewport()->mapToGlobal(at));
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
    if (readOnly_ || !CanDrag(key.toStdString()))
        return;  // the root is never dragged, nothing is in a read-only view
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
    if (WouldMove(*payload, target)) {
        setCurrentItem(target);  // the selection marks where the drop goes
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    // A refused target is not marked as if it would take the node: the
    // dragged node stays the one selected, and the cursor says no.
    if (target != nullptr) {
        if (QTreeWidgetItem* dragged = Node(payload->key))
            setCurrentItem(dragged);
    }
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

void FavoritesTreeView::dropEvent(QDropEvent* event) {
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    const std::optional<DragPayload> payload = ReadDragData(event->mimeData());
    if (!payload || readOnly_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    emit NodeDropped(payload->key, payload->category, KeyOf(itemAt(event->position().toPoint())));
}

}  // namespace fav

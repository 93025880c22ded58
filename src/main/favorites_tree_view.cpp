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
#include <memory>
#include <span>
#include <type_traits>

#include "main/favorites_tree_model.h"
#include "main/node_disposal.h"
#include "model/drop_rule.h"
#include "model/node_keys.h"
#include "model/site_list.h"

namespace fav {
namespace {

std::string ToStd(const QString& text) {
    return text.toStdString();
}

// The store of the tree's nodes, in the tree's order, the root first. With
// `Node` a const TreeNode the texts are copied, else taken.
template <typename Node>
NodeStore BuildStore(std::span<Node> nodes) {
    const auto text = [](auto& held) -> std::string {
        if constexpr (std::is_const_v<Node>)
            return held;
        else
            return std::move(held);
    };
    NodeStore store;
    store.Reserve(nodes.size());
    // Parents come before their children. Neighbours mostly share their
    // parent, so the last one found is tried before the store's lookup.
    std::string_view lastParentKey;
    NodeStore::Id lastParent = NodeStore::kNone;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& node = nodes[i];
        NodeStore::Id parent = NodeStore::kNone;
        if (i != 0) {
            if (lastParent == NodeStore::kNone || lastParentKey != node.parentKey) {
                lastParent = store.Find(node.parentKey);
                lastParentKey = node.parentKey;
            }
            if (lastParent == NodeStore::kNone)
                continue;  // the description never holds an orphan; stay safe if it did
            parent = lastParent;
        }
        const NodeStore::Id id =
            store.Append(parent, text(node.key), text(node.text), node.image, node.expanded);
        if (i == 0 && id == NodeStore::kNone)
            break;  // no root, nothing to hang the rest on
    }
    return store;
}

}  // namespace

FavoritesTreeView::FavoritesTreeView(QWidget* parent)
    : QTreeView(parent), model_(new FavoritesTreeModel(this)) {
    setObjectName("tvList");
    setAccessibleName(QStringLiteral("즐겨찾기 트리"));
    setModel(model_);
    setHeaderHidden(true);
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

    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { OnExpansion(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { OnExpansion(index, false); });
}

void FavoritesTreeView::OnExpansion(const QModelIndex& index, bool expanded) {
    const FavoriteNode node = NodeOf(index);
    if (!node)
        return;
    model_->NoteExpanded(node.Id(), expanded);
    if (rendering_)
        return;
    emit NodeExpanded(node, expanded);
    if (readOnly_ && IsFolderKey(ToStd(node.Key()))) {
        SetImage(node, expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder);
        return;
    }
    if (!readOnly_)
        emit FolderToggled(node, expanded);
}

FavoriteNode FavoritesTreeView::Node(const QString& key) const {
    return FavoriteNode(model_, model_->Store().Find(ToStd(key)));
}

FavoriteNode FavoritesTreeView::NodeOf(const QModelIndex& index) const {
    return FavoriteNode(model_, model_->IdOf(index));
}

FavoriteNode FavoritesTreeView::RootNode() const {
    return FavoriteNode(model_, model_->Store().Root());
}

int FavoritesTreeView::ImageOf(const FavoriteNode& node) {
    return node ? static_cast<int>(node.Image()) : 0;
}

void FavoritesTreeView::SetImage(const FavoriteNode& node, NodeImage image) {
    if (node)
        model_->SetImage(node.Id(), image);
}

std::vector<std::string> FavoritesTreeView::AncestorKeys(const FavoriteNode& node) {
    std::vector<std::string> keys;
    for (FavoriteNode up = node.parent(); up; up = up.parent())
        keys.push_back(ToStd(up.Key()));
    return keys;
}

void FavoritesTreeView::Render(const FavoriteTree& tree, std::int32_t category) {
    Show(
        tree.size(), [&tree] { return BuildStore(std::span<const TreeNode>(tree.nodes())); },
        category);
}

void FavoritesTreeView::Render(FavoriteTree&& tree, std::int32_t category) {
    std::vector<TreeNode> nodes = tree.TakeNodes();
    Show(
        nodes.size(), [&nodes] { return BuildStore(std::span<TreeNode>(nodes)); }, category);
}

void FavoritesTreeView::Show(std::size_t count, const std::function<NodeStore()>& build,
                             std::int32_t category) {
    rendering_ = true;
    setUpdatesEnabled(false);
    shownCategory_ = category;
    labelEditKey_.clear();
    // The old nodes leave the view in one piece and, for a large tree, are
    // deleted away from the window's thread.
    NodeStore old = model_->Reset(NodeStore());
    if (old.size() >= kNodesWorthAThread)
        disposal_.Release(std::make_shared<const NodeStore>(std::move(old)));
    else
        old.Clear();
    // A large tree is built only once the old one's memory is free again,
    // so two large trees never take room at the same time.
    if (count >= kNodesWorthAThread)
        disposal_.Finish();
    model_->Reset(build());
    OpenFolders();
    setUpdatesEnabled(true);
    rendering_ = false;
}

void FavoritesTreeView::OpenFolders() {
    // The load restores what the service stored: the view's own expand
    // signals, which would report each folder as opened by the user, stay
    // silent.
    const QSignalBlocker silent(this);
    const NodeStore& store = model_->Store();
    for (NodeStore::Id id = 0; id < store.IdBound(); ++id) {
        if (store.Contains(id) && store.Expanded(id))
            QTreeView::setExpanded(model_->IndexOf(id), true);
    }
}

FavoriteNode FavoritesTreeView::AddNode(const QString& parentKey, const QString& key,
                                        const QString& text, NodeImage image) {
    const NodeStore::Id parent = model_->Store().Find(ToStd(parentKey));
    if (parent == NodeStore::kNone)
        return {};
    return FavoriteNode(model_, model_->Append(parent, ToStd(key), ToStd(text), image));
}

bool FavoritesTreeView::RemoveNode(const QString& key) {
    return model_->Remove(model_->Store().Find(ToStd(key)));
}

bool FavoritesTreeView::RenameNode(const QString& key, const QString& text) {
    return model_->Rename(model_->Store().Find(ToStd(key)), ToStd(text));
}

bool FavoritesTreeView::SetNodeImage(const QString& key, NodeImage image) {
    return model_->SetImage(model_->Store().Find(ToStd(key)), image);
}

void FavoritesTreeView::SetCurrentNode(const FavoriteNode& node) {
    setCurrentIndex(node.Index());
}

QRect FavoritesTreeView::NodeRect(const FavoriteNode& node) const {
    return visualRect(node.Index());
}

void FavoritesTreeView::ScrollToNode(const FavoriteNode& node) {
    if (node)
        scrollTo(node.Index());
}

void FavoritesTreeView::SetNodeExpanded(const FavoriteNode& node, bool expanded) {
    if (node)
        setExpanded(node.Index(), expanded);
}

void FavoritesTreeView::ShowExpanded(const FavoriteNode& node, bool expanded) {
    if (!node || !IsFolderKey(ToStd(node.Key())))
        return;
    {
        const QSignalBlocker silent(this);
        QTreeView::setExpanded(node.Index(), expanded);
    }
    SetImage(node, expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder);
}

void FavoritesTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    emit CurrentNodeChanged(NodeOf(current));
}

void FavoritesTreeView::StartLabelEdit(const FavoriteNode& node) {
    if (!node)
        return;
    const QModelIndex index = node.Index();
    setCurrentIndex(index);
    scrollTo(index);
    QAbstractItemView::edit(index);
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
    const bool editing = QTreeView::edit(index, trigger, event);
    if (editing) {
        labelEditKey_ = KeyOf(index);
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
    QTreeView::closeEditor(editor, hint);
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
    QTreeView::keyPressEvent(event);
}

void FavoritesTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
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
    const QRect row = visualRect(currentIndex());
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

QPixmap FavoritesTreeView::DragPicture(const FavoriteNode& node) {
    QRect row = NodeRect(node);
    if (!row.isValid())
        return {};
    // The picture and the label, not the empty rest of the row.
    const int used = iconSize().width() + fontMetrics().horizontalAdvance(node.text(0)) + 16;
    row.setWidth(std::min(row.width(), used));
    return viewport()->grab(row);
}

void FavoritesTreeView::startDrag(Qt::DropActions) {
    const FavoriteNode item = CurrentNode();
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
    // view never takes the node out on its own. Qt offers drags only as a
    // loop of their own: a logout meanwhile cancels the drag and waits for
    // its end (SessionController), so nothing goes under this frame.
    dragging_ = true;
    drag->exec(Qt::MoveAction, Qt::MoveAction);  // nested loop allowed: Qt's only drag
    dragging_ = false;
    emit DragEnded();
}

bool FavoritesTreeView::WouldMove(const DragPayload& payload, const FavoriteNode& target) const {
    if (!target)
        return false;
    return PlanDrop(payload.key.toStdString(), KeyOf(target).toStdString(), AncestorKeys(target),
                    SiteList().get())
        .has_value();
}

void FavoritesTreeView::dragEnterEvent(QDragEnterEvent* event) {
    QTreeView::dragEnterEvent(event);
    if (ReadDragData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FavoritesTreeView::dragMoveEvent(QDragMoveEvent* event) {
    // The base scrolls near the edges and opens folders held over.
    QTreeView::dragMoveEvent(event);
    const std::optional<DragPayload> payload = ReadDragData(event->mimeData());
    const FavoriteNode target = NodeAt(event->position().toPoint());
    if (!payload) {
        event->ignore();
        return;
    }
    if (WouldMove(*payload, target)) {
        SetCurrentNode(target);  // the selection marks where the drop goes
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    // A refused target is not marked as if it would take the node: the
    // dragged node stays the one selected, and the cursor says no.
    if (target) {
        if (const FavoriteNode dragged = Node(payload->key))
            SetCurrentNode(dragged);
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
    emit NodeDropped(payload->key, payload->category, KeyOf(NodeAt(event->position().toPoint())));
}

}  // namespace fav

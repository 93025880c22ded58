#pragma once

#include <QModelIndex>
#include <QString>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/favorite_node.h"
#include "main/node_disposal.h"
#include "model/favorite_tree.h"

class QMimeData;

namespace fav {

class FavoritesTreeModel;

// tvList: shows one category's folders and sites. Nodes are addressed by
// their keys ("root", "fld…", "site…") through a hash, so finding a node
// takes constant time however large the category. The nodes live in a
// compact store behind a model (FavoritesTreeModel), not in one widget item
// each: a category of 100 000 sites costs the window about a third of what
// widget items cost, and labels become QStrings only for the rows painted.
//
// The view edits nothing on its own: a finished label edit, a folder opened
// or closed by the user, the editing keys, a right-button release and a drop
// are reported by signals, and the window decides, asks the service, and then
// changes the nodes.
class FavoritesTreeView final : public QTreeView {
    Q_OBJECT
public:
    explicit FavoritesTreeView(QWidget* parent = nullptr);

    // Replaces every node with the tree's, in its order. `category` is the
    // category the tree now shows; drags carry it.
    void Render(const FavoriteTree& tree, std::int32_t category = 0);
    // The same, taking the tree's texts instead of copying them; the tree is
    // left with its root alone.
    void Render(FavoriteTree&& tree, std::int32_t category = 0);
    std::int32_t ShownCategory() const { return shownCategory_; }
    // Returns once the nodes of the trees shown before are deleted, their
    // memory free again. Render waits on its own before a large build.
    void FinishDeletions() { disposal_.Finish(); }

    // The node of the key; null for an unknown key.
    FavoriteNode Node(const QString& key) const;
    // The node an index of this view shows; null for any other index.
    FavoriteNode NodeOf(const QModelIndex& index) const;
    // The root; null before the first load.
    FavoriteNode RootNode() const;
    static QString KeyOf(const FavoriteNode& node) { return node.Key(); }
    QString KeyOf(const QModelIndex& index) const { return NodeOf(index).Key(); }
    // The number of the node's picture (1 to 4); 0 for no node.
    static int ImageOf(const FavoriteNode& node);
    void SetImage(const FavoriteNode& node, NodeImage image);
    // The keys above the node, its parent first, up to the root.
    static std::vector<std::string> AncestorKeys(const FavoriteNode& node);

    // Appends a node as the last child of parentKey; null (nothing added)
    // when the parent is missing, the key is taken, or the parent already
    // sits as deep as a node may (NodeStore::kMaxDepth).
    FavoriteNode AddNode(const QString& parentKey, const QString& key, const QString& text,
                         NodeImage image);
    // Removes the node and everything below it; false for an unknown key and
    // for the root, which always stays.
    bool RemoveNode(const QString& key);
    bool RenameNode(const QString& key, const QString& text);
    // Gives the node another of the four pictures; false for an unknown key.
    bool SetNodeImage(const QString& key, NodeImage image);

    // The node at a point of the viewport, or null.
    FavoriteNode NodeAt(const QPoint& point) const { return NodeOf(indexAt(point)); }
    // The selected node (the view's current one), or null.
    FavoriteNode CurrentNode() const { return NodeOf(currentIndex()); }
    // Selects the node; null selects nothing.
    void SetCurrentNode(const FavoriteNode& node);
    // The node's row in the viewport's coordinates; empty when not shown.
    QRect NodeRect(const FavoriteNode& node) const;
    void ScrollToNode(const FavoriteNode& node);
    // Opens or closes a folder as the user would, reported alike.
    void SetNodeExpanded(const FavoriteNode& node, bool expanded);
    // Opens or closes a folder as a load does: unreported, its picture
    // following (a reload keeping what the user had open).
    void ShowExpanded(const FavoriteNode& node, bool expanded);

    // A tree that shows what it cannot change (a read-only view): no drag,
    // no drop, no label typed; opening and closing a folder changes its
    // picture alone and is not reported.
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return readOnly_; }

    // Opens the node's label for typing; the outcome comes as LabelEdited.
    void StartLabelEdit(const FavoriteNode& node);
    // The key of the node whose label is being typed, "" when none is.
    QString LabelEditKey() const { return labelEditKey_; }

    // What a drag of the node carries: its key and the category shown.
    static QMimeData* DragData(const QString& key, std::int32_t category);
    struct DragPayload {
        QString key;
        std::int32_t category = 0;
    };
    static std::optional<DragPayload> ReadDragData(const QMimeData* data);
    static constexpr const char* kDragFormat = "application/x-favorite-node";

    // True while a drag of this tree runs (Qt's own loop under startDrag).
    bool Dragging() const { return dragging_; }

signals:
    // A label edit was confirmed with `typed`; the label still shows the old
    // text until the window sets the new one.
    void LabelEdited(const QString& key, const QString& typed);
    // The user opened or closed a folder (also through a scroll that had to
    // open its parents); never for a load.
    void FolderToggled(const FavoriteNode& node, bool expanded);
    // A folder was opened or closed, by the user or not; never for a load.
    void NodeExpanded(const FavoriteNode& node, bool expanded);
    // Another node became the selected one (null for none).
    void CurrentNodeChanged(const FavoriteNode& current);
    // The right button was released over the tree, or the menu key pressed.
    void PopupRequested(const QPoint& globalPos);
    // A drag of the node has begun (the drop is reported separately).
    void DragStarted(const QString& key);
    // The drag's loop has returned, dropped or given up.
    void DragEnded();
    // A node of this tree was dropped on `targetKey` ("" for no node).
    void NodeDropped(const QString& dragKey, std::int32_t dragCategory, const QString& targetKey);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The pop-up menu under the selected node, for the keyboard.
    void ShowPopupAtCurrent();
    // The store of the tree's nodes, in the tree's order, the root first.
    // Replaces the nodes shown by those `build` makes of `count` nodes.
    void Show(std::size_t count, const std::function<NodeStore()>& build, std::int32_t category);
    // Opens the folders stored as open, once the store is in the view.
    void OpenFolders();
    // Reports a folder the view opened or closed.
    void OnExpansion(const QModelIndex& index, bool expanded);
    // Below this many nodes a thread of its own costs more than the work it
    // would take off the window's thread.
    static constexpr std::size_t kNodesWorthAThread = 4096;
    QPixmap DragPicture(const FavoriteNode& node);
    // True when a drop of the payload on the node would be sent.
    bool WouldMove(const DragPayload& payload, const FavoriteNode& target) const;

    FavoritesTreeModel* model_;
    NodeDisposal disposal_;
    std::int32_t shownCategory_ = 0;
    bool rendering_ = false;
    bool readOnly_ = false;
    bool dragging_ = false;
    QString labelEditKey_;
    std::optional<QString> typedLabel_;
};

}  // namespace fav

#pragma once

#include <QHash>
#include <QModelIndex>
#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "main/node_disposal.h"
#include "model/favorite_tree.h"

class QMimeData;

namespace fav {

class FavoriteNode;

// A node's key with its hash kept beside it: probing the key map compares
// the numbers, and reads a key's characters only where they agree, so a
// lookup in a map of 100 000 keys touches one key's text, not several.
struct HashedKey {
    explicit HashedKey(const QString& key) : text(key), hash(qHash(key)) {}
    QString text;
    std::size_t hash;
    friend bool operator==(const HashedKey& a, const HashedKey& b) {
        return a.hash == b.hash && a.text == b.text;
    }
};
inline std::size_t qHash(const HashedKey& key, std::size_t seed = 0) {
    return key.hash ^ seed;
}

// tvList: shows one category's folders and sites. Nodes are addressed by
// their keys ("root", "fld…", "site…") through a hash, so finding a node
// takes constant time however large the category.
//
// The view edits nothing on its own: a finished label edit, a folder opened
// or closed by the user, the editing keys, a right-button release and a drop
// are reported by signals, and the window decides, asks the service, and then
// changes the nodes.
class FavoritesTreeView final : public QTreeWidget {
    Q_OBJECT
public:
    explicit FavoritesTreeView(QWidget* parent = nullptr);

    // Replaces every node with the tree's, in its order. `category` is the
    // category the tree now shows; drags carry it.
    void Render(const FavoriteTree& tree, std::int32_t category = 0);
    std::int32_t ShownCategory() const { return shownCategory_; }
    // Returns once the nodes of the trees shown before are deleted, their
    // memory free again. Render waits on its own before a large build.
    void FinishDeletions() { disposal_.Finish(); }

    QTreeWidgetItem* Node(const QString& key) const {
        return Keys().value(HashedKey(key), nullptr);
    }
    static QString KeyOf(const QTreeWidgetItem* item);
    // The number of the node's picture (1 to 4); 0 for no node.
    static int ImageOf(const QTreeWidgetItem* item);
    static void SetImage(QTreeWidgetItem* item, NodeImage image);
    // The keys above the node, its parent first, up to the root.
    static std::vector<std::string> AncestorKeys(const QTreeWidgetItem* item);

    // Appends a node as the last child of parentKey; null (nothing added)
    // when the parent is missing or the key is taken.
    QTreeWidgetItem* AddNode(const QString& parentKey, const QString& key, const QString& text,
                             NodeImage image);
    // Removes the node and everything below it; false for an unknown key and
    // for the root, which always stays.
    bool RemoveNode(const QString& key);
    bool RenameNode(const QString& key, const QString& text);
    // Gives the node another of the four pictures; false for an unknown key.
    bool SetNodeImage(const QString& key, NodeImage image);

    // The node at a point of the viewport, or null.
    QTreeWidgetItem* NodeAt(const QPoint& point) const { return itemAt(point); }

    // A tree that shows what it cannot change (a read-only view): no drag,
    // no drop, no label typed; opening and closing a folder changes its
    // picture alone and is not reported.
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return readOnly_; }

    // Opens the node's label for typing; the outcome comes as LabelEdited.
    void StartLabelEdit(QTreeWidgetItem* item);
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

signals:
    // A label edit was confirmed with `typed`; the label still shows the old
    // text until the window sets the new one.
    void LabelEdited(const QString& key, const QString& typed);
    // The user opened or closed a folder (also through a scroll that had to
    // open its parents); never for a load.
    void FolderToggled(QTreeWidgetItem* item, bool expanded);
    // The right button was released over the tree, or the menu key pressed.
    void PopupRequested(const QPoint& globalPos);
    // A drag of the node has begun (the drop is reported separately).
    void DragStarted(const QString& key);
    // A node of this tree was dropped on `targetKey` ("" for no node).
    void NodeDropped(const QString& dragKey, std::int32_t dragCategory, const QString& targetKey);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The pop-up menu under the selected node, for the keyboard.
    void ShowPopupAtCurrent();
    // A node made by the build: its item, its row below its parent, and,
    // for the root and for folders, its index in the view once inserted.
    struct BuiltNode {
        FavoriteNode* item = nullptr;
        std::size_t parent = 0;  // position of the parent in the description
        int row = 0;
        QModelIndex index;
    };
    // Every node of the tree made and linked below the root, outside the
    // view; in the tree's order, the root first.
    std::vector<BuiltNode> BuildDetached(const FavoriteTree& tree);
    // Starts filling the key map with the built nodes on another thread.
    void FillKeysAside(const std::vector<BuiltNode>& built);
    // The key map, once its fill has ended.
    QHash<HashedKey, QTreeWidgetItem*>& Keys() const;
    // Opens the folders stored as open, once the hierarchy is in the view.
    void OpenFolders(const FavoriteTree& tree, std::vector<BuiltNode>& built);
    void Forget(QTreeWidgetItem* item);
    // Below this many nodes a thread of its own costs more than the work it
    // would take off the window's thread.
    static constexpr qsizetype kNodesWorthAThread = 4096;
    QPixmap DragPicture(QTreeWidgetItem* item);
    // True when a drop of the payload on the item would be sent.
    bool WouldMove(const DragPayload& payload, QTreeWidgetItem* target) const;

    // Filled aside after each load; read through Keys() only.
    mutable QHash<HashedKey, QTreeWidgetItem*> byKey_;
    mutable std::future<QHash<HashedKey, QTreeWidgetItem*>> keysBeingFilled_;
    NodeDisposal disposal_;
    std::int32_t shownCategory_ = 0;
    bool rendering_ = false;
    bool readOnly_ = false;
    QString labelEditKey_;
    std::optional<QString> typedLabel_;
};

}  // namespace fav

#pragma once

#include <QAbstractItemModel>
#include <cstdint>

#include "model/node_store.h"

namespace fav {

// Shows a NodeStore to a tree view: one column, the node's label, its
// picture, and its key and picture number under the roles below. Texts stay
// UTF-8 in the store and become QStrings only when the view asks, that is
// for the rows it paints, so the window pays for the rows on screen and not
// for every node of a large category.
//
// Every change goes through the model so that the view hears of it. The
// store is replaced whole by Reset; each reset starts a new generation, so
// a node handle taken before it names nothing afterwards.
class FavoritesTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    // The key and the picture's number, which a QIcon cannot tell.
    static constexpr int kKeyRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;

    explicit FavoritesTreeModel(QObject* parent = nullptr);

    const NodeStore& Store() const { return store_; }
    std::uint32_t Generation() const { return generation_; }
    // Shows `store` instead, and hands back the nodes shown so far.
    NodeStore Reset(NodeStore store);

    QModelIndex IndexOf(NodeStore::Id id) const;
    // kNone for an index of no node.
    NodeStore::Id IdOf(const QModelIndex& index) const;

    NodeStore::Id Append(NodeStore::Id parent, std::string key, std::string label, NodeImage image);
    bool Remove(NodeStore::Id id);
    bool Rename(NodeStore::Id id, std::string label);
    bool SetImage(NodeStore::Id id, NodeImage image);
    // Remembers what the view shows; the view is told by its own means.
    void NoteExpanded(NodeStore::Id id, bool expanded) { store_.SetExpanded(id, expanded); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Drags and drops are the view's: these tell the view's base what a drag
    // of a node carries, so it lets one in.
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

private:
    NodeStore store_;
    std::uint32_t generation_ = 0;
};

}  // namespace fav

#pragma once

#include <QMetaType>
#include <QModelIndex>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "model/favorite_tree.h"
#include "model/node_store.h"

namespace fav {

class FavoritesTreeModel;

// One node of the favourites tree as its callers hold it: a small handle,
// copied by value and used like a pointer to the node (`node->text(0)`,
// `node == nullptr`). It names the node by its id in the tree's store and by
// the store's generation, so a handle kept past the node's removal or past
// the next load is null instead of naming another node.
class FavoriteNode final {
public:
    FavoriteNode() = default;
    FavoriteNode(std::nullptr_t) {}  // NOLINT: stands for "no node" as a null pointer does
    FavoriteNode(const FavoritesTreeModel* model, NodeStore::Id id);

    explicit operator bool() const { return Valid(); }
    const FavoriteNode* operator->() const { return this; }
    // Two handles of no node are equal, whatever made them so.
    friend bool operator==(const FavoriteNode& a, const FavoriteNode& b);

    NodeStore::Id Id() const { return Valid() ? id_ : NodeStore::kNone; }
    // The view's index of the node; invalid for no node.
    QModelIndex Index() const;

    // "" for no node.
    QString Key() const;
    // The label, in the only column there is.
    QString text(int column = 0) const;
    NodeImage Image() const;
    FavoriteNode parent() const;
    int childCount() const;
    FavoriteNode child(int row) const;
    // As the view last showed it.
    bool isExpanded() const;

private:
    bool Valid() const;
    const NodeStore& Store() const;

    const FavoritesTreeModel* model_ = nullptr;
    NodeStore::Id id_ = NodeStore::kNone;
    std::uint32_t generation_ = 0;
};

}  // namespace fav

Q_DECLARE_METATYPE(fav::FavoriteNode)

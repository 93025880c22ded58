#include "main/favorites_tree_model.h"

#include <QIcon>
#include <cstdint>
#include <utility>

#include "main/node_icons.h"
#include "model/drop_rule.h"

namespace fav {
namespace {

const QIcon& SharedIcon(NodeImage image) {
    // Icons are shared, so 100 000 nodes hold four pictures between them.
    static const QIcon icons[] = {NodeIcon(NodeImage::Site), NodeIcon(NodeImage::SiteWithLogin),
                                  NodeIcon(NodeImage::OpenFolder),
                                  NodeIcon(NodeImage::ClosedFolder)};
    return icons[static_cast<int>(image) - 1];
}

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An index carries its node's id spread over 32 bits. The view files open
// folders, and Qt its persistent indexes, in hashes of row plus id: with ids
// counted up as a load appends, many nodes would share a hash and opening
// the folders of a large category grew with its square. Multiplying by an
// odd number is undone by multiplying by its inverse, so every id keeps a
// value of its own.
constexpr std::uint32_t kSpread = 0x9E3779B1u;
constexpr std::uint32_t kUnspread = 0x0E8B2F51u;  // kSpread's inverse modulo 2^32
static_assert(static_cast<std::uint32_t>(kSpread * kUnspread) == 1u);

quintptr IdToInternal(NodeStore::Id id) {
    return static_cast<std::uint32_t>(id * kSpread);
}

NodeStore::Id InternalToId(quintptr internal) {
    if (internal > 0xFFFFFFFFu)
        return NodeStore::kNone;
    return static_cast<NodeStore::Id>(static_cast<std::uint32_t>(internal) * kUnspread);
}

// The drag format the view reads; kept here too so the model needs no view.
constexpr const char* kDragFormat = "application/x-favorite-node";

}  // namespace

FavoritesTreeModel::FavoritesTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

NodeStore FavoritesTreeModel::Reset(NodeStore store) {
    beginResetModel();
    std::swap(store_, store);
    ++generation_;
    endResetModel();
    return store;
}

QModelIndex FavoritesTreeModel::IndexOf(NodeStore::Id id) const {
    if (!store_.Contains(id))
        return {};
    return createIndex(static_cast<int>(store_.Row(id)), 0, IdToInternal(id));
}

NodeStore::Id FavoritesTreeModel::IdOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return NodeStore::kNone;
    const NodeStore::Id id = InternalToId(index.internalId());
    return store_.Contains(id) ? id : NodeStore::kNone;
}

NodeStore::Id FavoritesTreeModel::Append(NodeStore::Id parent, std::string key, std::string label,
                                         NodeImage image) {
    if (!store_.Contains(parent) || store_.Depth(parent) >= NodeStore::kMaxDepth ||
        store_.Find(key) != NodeStore::kNone)
        return NodeStore::kNone;
    const int row = static_cast<int>(store_.ChildCount(parent));
    beginInsertRows(IndexOf(parent), row, row);
    const NodeStore::Id id = store_.Append(parent, std::move(key), std::move(label), image);
    endInsertRows();
    return id;
}

bool FavoritesTreeModel::Remove(NodeStore::Id id) {
    if (!store_.Contains(id) || store_.Parent(id) == NodeStore::kNone)
        return false;
    const int row = static_cast<int>(store_.Row(id));
    beginRemoveRows(IndexOf(store_.Parent(id)), row, row);
    store_.Remove(id);
    endRemoveRows();
    return true;
}

bool FavoritesTreeModel::Rename(NodeStore::Id id, std::string label) {
    if (!store_.Contains(id))
        return false;
    if (store_.Label(id) == label)
        return true;  // nothing to repaint
    store_.Rename(id, std::move(label));
    const QModelIndex at = IndexOf(id);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

bool FavoritesTreeModel::SetImage(NodeStore::Id id, NodeImage image) {
    if (!store_.Contains(id))
        return false;
    if (store_.Image(id) == image)
        return true;
    store_.SetImage(id, image);
    const QModelIndex at = IndexOf(id);
    emit dataChanged(at, at, {Qt::DecorationRole, kImageRole});
    return true;
}

QModelIndex FavoritesTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? IndexOf(store_.Root()) : QModelIndex();
    const NodeStore::Id up = IdOf(parent);
    if (up == NodeStore::kNone)
        return {};
    const NodeStore::Id id = store_.Child(up, static_cast<std::size_t>(row));
    return id == NodeStore::kNone ? QModelIndex() : createIndex(row, 0, IdToInternal(id));
}

QModelIndex FavoritesTreeModel::parent(const QModelIndex& child) const {
    const NodeStore::Id id = IdOf(child);
    if (id == NodeStore::kNone)
        return {};
    return IndexOf(store_.Parent(id));
}

int FavoritesTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return store_.Root() == NodeStore::kNone ? 0 : 1;
    if (parent.column() != 0)
        return 0;
    const NodeStore::Id id = IdOf(parent);
    return id == NodeStore::kNone ? 0 : static_cast<int>(store_.ChildCount(id));
}

int FavoritesTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool FavoritesTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant FavoritesTreeModel::data(const QModelIndex& index, int role) const {
    const NodeStore::Id id = IdOf(index);
    if (id == NodeStore::kNone)
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return ToQt(store_.Label(id));
        case Qt::DecorationRole:
            return SharedIcon(store_.Image(id));
        case kKeyRole:
            return ToQt(store_.Key(id));
        case kImageRole:
            return static_cast<int>(store_.Image(id));
        default:
            return {};
    }
}

Qt::ItemFlags FavoritesTreeModel::flags(const QModelIndex& index) const {
    const NodeStore::Id id = IdOf(index);
    if (id == NodeStore::kNone)
        return Qt::ItemIsDropEnabled;
    // Folders and sites can be renamed in place and dragged; the root neither.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (CanDrag(store_.Key(id)))
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return flags;
}

QStringList FavoritesTreeModel::mimeTypes() const {
    return {QString::fromLatin1(kDragFormat)};
}

Qt::DropActions FavoritesTreeModel::supportedDropActions() const {
    return Qt::MoveAction;
}

Qt::DropActions FavoritesTreeModel::supportedDragActions() const {
    return Qt::MoveAction;
}

}  // namespace fav

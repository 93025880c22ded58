/*
 * Implements the node handle. Each accessor first checks Valid: the model must be set, its
 * generation unchanged, and the id still in its store. Otherwise the accessor returns the no-node
 * answer: an empty string, no children, the Site image or a null handle.
 */
#include "main/favorite_node.h"

#include "main/favorites_tree_model.h"

namespace fav {
namespace {

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FavoriteNode::FavoriteNode(const FavoritesTreeModel* model, NodeStore::Id id)
    : model_(model), id_(id), generation_(model != nullptr ? model->Generation() : 0) {}

bool FavoriteNode::Valid() const {
    return model_ != nullptr && generation_ == model_->Generation() &&
           model_->Store().Contains(id_);
}

const NodeStore& FavoriteNode::Store() const {
    return model_->Store();
}

bool operator==(const FavoriteNode& a, const FavoriteNode& b) {
    const bool aValid = a.Valid();
    const bool bValid = b.Valid();
    // Two invalid handles are equal whatever model or id they hold, and a valid handle never
    // equals an invalid one.
    if (!aValid || !bValid)
        return aValid == bValid;
    return a.model_ == b.model_ && a.id_ == b.id_;
}

QModelIndex FavoriteNode::Index() const {
    return Valid() ? model_->IndexOf(id_) : QModelIndex();
}

QString FavoriteNode::Key() const {
    return Valid() ? ToQt(Store().Key(id_)) : QString();
}

QString FavoriteNode::text(int column) const {
    return Valid() && column == 0 ? ToQt(Store().Label(id_)) : QString();
}

NodeImage FavoriteNode::Image() const {
    return Valid() ? Store().Image(id_) : NodeImage::Site;
}

FavoriteNode FavoriteNode::parent() const {
    return Valid() ? FavoriteNode(model_, Store().Parent(id_)) : FavoriteNode();
}

int FavoriteNode::childCount() const {
    return Valid() ? static_cast<int>(Store().ChildCount(id_)) : 0;
}

FavoriteNode FavoriteNode::child(int row) const {
    if (!Valid() || row < 0)
        return {};
    return FavoriteNode(model_, Store().Child(id_, static_cast<std::size_t>(row)));
}

bool FavoriteNode::isExpanded() const {
    return Valid() && Store().Expanded(id_);
}

}  // namespace fav

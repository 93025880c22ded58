#pragma once

#include "model/favorite_tree.h"

namespace fav {

class FavoritesTreeView;

// The tree as it is on screen now, edits since the last load included, as
// the core's description: the search and the export read the category from it.
FavoriteTree TreeSnapshot(const FavoritesTreeView& view);

}  // namespace fav

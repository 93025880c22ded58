#pragma once

#include <vector>

#include "exchange/bookmark_tree.h"
#include "model/favorite_tree.h"
#include "model/site_infos.h"

namespace fav {

// The shown category as the exchange's tree: every folder node of the main
// tree's description and every site node whose record is in `sites` (its
// name and URL from the record), in the tree's order, the root left out. The
// export command passes the tree it rendered and SiteList here, then hands
// the result to a writer.
std::vector<Bookmark> BookmarksFromFavorites(const FavoriteTree& tree, const SiteInfos& sites);

}  // namespace fav

#pragma once

namespace fav {

class FavoritesTreeView;

// Hands the tree as the view now shows it (after the PC's own change: a
// rename, an added or removed node) to the session's local copy, with the
// shown category's sites, so the copy never brings back what was removed.
void KeepViewInOfflineCopy(const FavoritesTreeView& view);

}  // namespace fav

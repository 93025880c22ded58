#pragma once

#include <functional>
#include <memory>

namespace fav {

struct AppContext;
class FavoritesPanel;
class ServiceWatch;

// Starts following the account's changes at the service for the panel: a
// watch from the revision its lists were read at, each report of a change
// answered by the panel's Follow. Null against an older service, which
// tells no revisions. `live` says whether the session still runs: a 401 to
// the watch ends it only then.
std::unique_ptr<ServiceWatch> WatchServiceFor(FavoritesPanel& panel, const AppContext& context,
                                              std::function<bool()> live);

}  // namespace fav

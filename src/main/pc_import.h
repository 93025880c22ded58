#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>

#include "main/favorite_node.h"
#include "service/bulk_run.h"

namespace fav {

struct AppContext;
class FavoritesPanel;

// What the import needs of the main window, and nothing more.
struct PcImportHost {
    // Owns the import's requests and stands under its messages and its list
    // of what was left out.
    QPointer<QWidget> window;
    AppContext* context = nullptr;  // the service, the prompts, the PC's sources
    FavoritesPanel* favorites = nullptr;
    // The window's flag that an import runs; touched only while `window` lives.
    bool* importing = nullptr;
    // Selects a node as a click on it does.
    std::function<void(FavoriteNode node)> select;
};

// Requests in flight at once while the import stores the bookmarks.
// Twice the usual: where the service offers no bulk add, a large import is
// bound by the requests in flight at a distance, not by either end.
inline constexpr std::size_t kImportWindow = 2 * kBulkRequestsInFlight;

// The import command: brings the bookmarks of a browser, a folder of
// shortcut files or a bookmark HTML file into a new category or into the
// shown category's selected folder (skipping addresses it holds already),
// with a progress window, then shows that category and the counts, and lists
// what was left out for the user to copy or save. The bookmarks go several
// at once (a folder's add before what goes into it, siblings one after
// another); a refused item fails with what lies below it and the rest goes
// on, a lost connection stops. Returns at once; the import runs on as the
// window's request.
void RunPcImport(const PcImportHost& host);

}  // namespace fav

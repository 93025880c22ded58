#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace fav {

struct AppContext;
class FavoritesPanel;

// What a dialog over the main window (the site editor, the search, the
// duplicate sites) needs of it, instead of the whole window: the program's
// context, the window as the dialog's owner (a dialog's requests are the
// window's, so the window's cancel and unload reach them), and the
// favourites panel whose tree follows the service.
struct MainWindowParts {
    AppContext& context;
    QWidget& window;
    FavoritesPanel& panel;
    // Appends the node of a site the service has just stored and tells the
    // service its place beside its neighbour.
    std::function<void(std::int32_t category, std::int32_t parent, std::int32_t idx,
                       const QString& name, int image)>
        addSite;
    // Removes a node the service has removed, and everything below it.
    std::function<void(const QString& key)> removeItem;
};

}  // namespace fav

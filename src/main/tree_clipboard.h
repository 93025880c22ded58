#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>

#include "app/request_task.h"
#include "main/favorite_node.h"
#include "service/bulk_run.h"

namespace fav {

struct AppContext;
class Clipboards;
class FavoritesPanel;
struct PastedItem;

// What the clipboard needs of the main window, and nothing more.
struct TreeClipboardHost {
    // Owns the paste's request (its busy state and cancel are the window's)
    // and stands under the paste's message.
    QPointer<QWidget> window;
    AppContext* context = nullptr;  // the service and the prompts
    FavoritesPanel* favorites = nullptr;
    // Appends the node of an item the service stored under its folder's
    // node and selects it.
    std::function<void(const PastedItem& item)> showAdded;
    // Selects a node as a click on it does.
    std::function<void(FavoriteNode node)> select;
};

// Copy and paste of the main tree's nodes through the program's own
// clipboard (never the system's), which lives as long as the main window.
class TreeClipboard final {
public:
    // Requests in flight at once during a paste.
    static constexpr std::size_t kPasteWindow = kBulkRequestsInFlight;

    explicit TreeClipboard(TreeClipboardHost host);
    ~TreeClipboard();
    TreeClipboard(const TreeClipboard&) = delete;
    TreeClipboard& operator=(const TreeClipboard&) = delete;

    // Records the selected node and everything below it.
    void Copy();
    // Recreates the recorded items under the selected folder. The requests
    // run on transfer threads, several at once (a folder's add before its
    // children, siblings one after another), while the window shows each
    // stored item and the progress; the window's cancel stops sending and
    // waits for the answers under way. A paste that did not store
    // everything ends with a message saying what was stored and what was
    // not. Returns at once; the paste ends when the main window's requests
    // are over.
    void Paste();
    // What the last copy recorded; null before the first copy.
    const Clipboards* Contents() const;

private:
    struct State;
    Task<void> PasteJob();
    TreeClipboardHost host_;
    std::unique_ptr<State> state_;
};

}  // namespace fav

#pragma once

#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>

#include "app/request_task.h"
#include "app_core/window_placement.h"
#include "browser/login_watch.h"
#include "main/favorite_node.h"
#include "main/main_window_parts.h"

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QMenu;
class QTimer;
class QVBoxLayout;

namespace fav {

struct AppContext;
class FavoritesPanel;
class ImageButton;
class ListsAhead;
class OwnFrame;
class ServiceWatch;
class MainActions;
class MainWindowEditing;
class OfflineView;
struct OfflineLists;
class RequestTracker;
class clsSysTray;
class TreeClipboard;
class WindowBrowserCalls;

// How the main window is being closed.
enum class UnloadMode {
    User,           // its close button or the window manager
    Code,           // the program closes it (exit command, logout)
    SessionEnding,  // the desktop session ends
};

// The main window of a session: the stored geometry, opacity and top state,
// the caption, the tray icon, the close-or-hide decision with the settings
// saved on a real unload, the exit command and the settings window. The
// search row and the favourites panel (category tabs, tree, address bar) sit
// below the top menu, whose image buttons, like the menus and the keys, run
// the window's named actions (main_actions.h); the tree editing, the
// clipboard, the site editor and the PC exchange carry them out
// (main_window_editing.h). The site login watch ticks from here.
class frmMain final : public QWidget {
    Q_OBJECT

public:
    explicit frmMain(AppContext& context, QWidget* parent = nullptr);
    ~frmMain() override;

    // The next close is a real unload, never a hide to the tray.
    bool AutoLogout = false;
    // True while an import from the PC's favourites runs; cleared on unload.
    bool Importing = false;

    // Shows the window in the state the settings stored (normal, minimized or
    // maximized).
    void ShowAsStored();
    // The lists read beside the login that opened this session: the
    // window's first load takes them instead of asking again. Before the
    // window is shown.
    void UseListsAhead(std::unique_ptr<ListsAhead> ahead);
    // Makes the window the read-only view of a local copy (the service could
    // not be reached at the login): the lists come from `lists`, never from
    // the service. Before the window is shown.
    void UseOfflineCopy(std::shared_ptr<const OfflineLists> lists);
    // The read-only view's banner, or null for a session with the service.
    OfflineView* Offline() const { return offline_; }

    // The window's commands as named actions, with their buttons and menus.
    MainActions& Actions() const { return *actions_; }
    // The exit command: always a real unload, whatever ExitTray says.
    void mnuExit_Click();
    // The logout command: ends the session as the idle logout does and shows
    // the login form again; the session's owner answers LogoutRequested.
    void mnuLogout_Click();
    // Tray menu: show the window again.
    void mnuOpen_Click();

    // The program's own clipboard of tree nodes (copy and paste).
    TreeClipboard& Clipboard() { return *clipboard_; }
    // True once the lists have been loaded after the window was first shown.
    bool ListsLoaded() const { return listsLoaded_; }
    // The category tabs, the tree, the address box and the go button.
    FavoritesPanel* Favorites() const { return favorites_; }
    // Selects the node and shows its site's address and go button.
    void ItemClick(FavoriteNode item);

    // The tree follows the service through these; each is silent on a key
    // that is not in the tree. AddFavoriteItem appends the node of an item
    // the service has just created to its parent folder ("root" for parent
    // 0), tells the service its position after its neighbour and, once the
    // service has answered, selects it and opens its label for typing when
    // it is a folder and !noedit.
    void AddFavoriteItem(std::int32_t category, std::int32_t parent, std::int32_t idx,
                         const QString& name, bool isfolder, bool noedit, int Icon);
    // Removes the node and everything below it.
    void RemoveFavoriteItem(const QString& key);
    // The tree part of AddFavoriteItem for an item whose position the
    // service already has: the node is appended, selected and scrolled to.
    void ShowAddedItem(std::int32_t parent, std::int32_t idx, const QString& name, bool isfolder,
                       int Icon);
    void RenameFavoriteItem(const QString& key, const QString& name);
    // The left-press refresh: ItemClick on the node at the tree's top-left.
    void LeftPressRefresh();

    AppContext& Context() const { return context_; }
    // What the dialogs over the window need of it.
    MainWindowParts Parts();
    // The requests the window waits for: its busy row and its cancel.
    RequestTracker& Requests() const { return *requests_; }
    LoginWatcher& Watcher() { return *watcher_; }
    // Null after the real unload.
    clsSysTray* Tray() const { return tray_.get(); }
    const MainWindowPlacement& Placement() const { return placement_; }

    void setVisible(bool visible) override;

    static constexpr int kDesignedWidth = 340;
    static constexpr int kDesignedHeight = 560;

signals:
    // The user asked to log out.
    void LogoutRequested();
    // After a real unload; the settings are saved by then.
    void Unloaded();
    // The categories, the tree and the banner are in.
    void ListsArrived();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildChrome();
    void Form_Load();
    // True when the window goes on living (hidden to the tray).
    bool Form_QueryUnload(UnloadMode mode);
    Task<void> AskCloseWithoutTray();
    void RealUnload();
    void HideToTray();
    // "_": minimised where the desktop keeps minimised windows, else to the
    // tray where there is one.
    void imgMin_Click();
    void OpenSettings();
    Task<void> RunSettings();
    void RestoreFromTray();
    void BuildFavorites();
    void BuildTreeEditing();
    void BuildBusyRow();
    // The service's lists, fetched once the window is on screen.
    void LoadLists();
    Task<void> LoadListsJob();
    Task<void> AddAndPlace(std::int32_t category, std::int32_t parent, std::int32_t idx,
                           QString name, bool isfolder, bool noedit, int Icon);

    AppContext& context_;
    MainWindowPlacement placement_;
    std::unique_ptr<clsSysTray> tray_;
    std::unique_ptr<OwnFrame> frame_;
    bool sessionEnding_ = false;
    bool unloaded_ = false;

    ImageButton* imgMin_ = nullptr;
    ImageButton* imgClose_ = nullptr;
    QWidget* titleBand_ = nullptr;
    // The compositor draws a title bar over the window all the same: the
    // window's own band is left out.
    bool compositorTitle_ = false;
    QHBoxLayout* topMenuRow_ = nullptr;
    MainActions* actions_ = nullptr;
    // The area below the top menu for the search row and the favourites.
    QWidget* contentArea_ = nullptr;
    QMenu* mnuTrayPopup_ = nullptr;

    FavoritesPanel* favorites_ = nullptr;
    RequestTracker* requests_ = nullptr;
    // Shown while the window waits for the service a moment too long to
    // pass unseen: what it waits for, and the cancel.
    QWidget* busyRow_ = nullptr;
    QTimer* busyDelay_ = nullptr;
    // TimerBrowserCheck: once a second while a site login is watched.
    QTimer* timerBrowserCheck_ = nullptr;
    // TimerInputCheck: the idle check, every 500 ms from the load to the real
    // unload.
    QTimer* timerInputCheck_ = nullptr;
    std::unique_ptr<WatchClock> watchClock_;
    // Every call into the browser, answered here; before the watch, so it
    // outlives it.
    std::unique_ptr<WindowBrowserCalls> browser_;
    std::unique_ptr<LoginWatcher> watcher_;

    std::unique_ptr<TreeClipboard> clipboard_;
    // After the clipboard, so it goes first.
    std::unique_ptr<MainWindowEditing> editing_;
    bool listsRequested_ = false;
    bool listsLoaded_ = false;
    std::unique_ptr<ListsAhead> listsAhead_;
    OfflineView* offline_ = nullptr;
    // Follows the other PCs' changes at the service; it goes at the unload.
    std::unique_ptr<ServiceWatch> serviceWatch_;
};

}  // namespace fav

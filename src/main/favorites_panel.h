#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/request_task.h"
#include "main/favorite_node.h"
#include "main/node_disposal.h"
#include "model/loaders.h"
#include "model/shown_revisions.h"
#include "model/site_info.h"

namespace fav {

class BannerView;
class CategoryTabs;
class ListsAhead;
struct OfflineLists;
class Prompts;
class FavoritesTreeView;
class ImageButton;
class TextBox;

// The main window's favourites: the category tabs ctlCategory1, the tree
// tvList of the chosen category, the address box txtUrl with the go button
// imgMove, and the banner. It loads through the session's service client, so
// tests can answer in place of the service; opening sites goes out through two callbacks.
class FavoritesPanel final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Opens an address (normalised) or brings its window to the front.
        std::function<void(const std::string& url)> openSite;
        // The go button on a site with a login id.
        std::function<void(const siteinfo& site)> loginToSite;
        // Tells the user about a list that could not be loaded; without it
        // the failure still leaves the shown tree as it was.
        Prompts* prompts = nullptr;
        // What the service said of the account's protection with the
        // category list, when it says it.
        std::function<void(const AccountProtection& state)> protectionRead;
    };

    FavoritesPanel(const ServiceClient& service, Actions actions, QWidget* parent = nullptr);

    // Refills the tabs from the service and selects `select` (0: the first).
    // Each load runs as a request of the window; co_await it for its end.
    Task<void> LoadCategories(std::int32_t select);
    // Refills the tree (and, unless foldersOnly, SiteList) with one category,
    // then reacts as to a press at the tree's top-left point. A list that
    // does not arrive whole changes nothing: the user is told, and the tree,
    // SiteList and the selected tab stay those of the category shown before.
    // True when the category was loaded.
    Task<bool> LoadFavorites(std::int32_t category, bool foldersOnly = false);
    std::int32_t SelectedCategoryIdx() const;
    // The tabs with `select` chosen, then the chosen category's tree.
    Task<void> Reload(std::int32_t select);
    // As Reload, the tree taken from `read`, a list of `select` read just
    // before, instead of reading it again: unless another category ends up
    // chosen, `read` did not arrive whole, or the tabs' revisions say the
    // category changed after it was read (another PC's change meanwhile).
    Task<void> ReloadWith(std::int32_t select, FavoriteList read);
    // F5: the tabs and the shown category read again, keeping the selected
    // node, the open folders and the scroll position. `quiet` for a refresh
    // the user did not ask for (another PC's change): its requests neither
    // hold input nor show the window busy, and a failure says nothing.
    Task<void> Refresh(bool quiet = false);
    // Reads the category list again and reloads what another PC changed:
    // the tabs when the category list changed, the shown category when its
    // content did. Waits while the user is typing a name, dragging or a
    // command of the window runs. Against an older service (no revisions)
    // nothing happens.
    Task<void> Follow();
    // Ends the quiet refreshes under way and those waiting: the session is
    // over (the window's own requests end with its tracker).
    void StopFollowing();
    // What this PC knows of the service's revisions: the bases of changes.
    ShownRevisions& Revisions() { return revisions_; }
    // The first load of a session: the lists read beside its login when
    // they are this session's user's and came whole, waiting for them while
    // they are on their way; otherwise as Reload(0).
    Task<void> FirstLoad(std::unique_ptr<ListsAhead> ahead);

    // Selects the node and shows its site's address and go button.
    void ItemClick(FavoriteNode item);

    // From now on the tabs and lists come from this local copy, never from
    // the service (the read-only view when the service cannot be reached).
    void UseOfflineLists(std::shared_ptr<const OfflineLists> lists);
    bool Offline() const { return offline_ != nullptr; }
    // The local copy the lists come from, or null.
    const OfflineLists* OfflineCopy() const { return offline_.get(); }

    void ShowBanner(const QString& html);
    void SetAddress(const QString& url);

    CategoryTabs* ctlCategory1() const { return ctlCategory1_; }
    FavoritesTreeView* tvList() const { return tvList_; }
    TextBox* txtUrl() const { return txtUrl_; }
    ImageButton* imgMove() const { return imgMove_; }
    BannerView* Banner() const { return banner_; }
    // "접속" or "로그인".
    QString imgMoveTag() const { return imgMoveTag_; }

    // The go button and a double-click on a site.
    void imgMove_Click();
    void tvList_DblClick(FavoriteNode item);
    // A click on a link of the banner: opens web addresses only.
    void banner_LinkClick(const QString& address);

signals:
    // The tree shows a freshly loaded category (another tab, a reload).
    void FavoritesLoaded();
    // The account's protection state changed at the service since the
    // category list read before (another PC turned the protection password
    // on or off or changed it): its revision and check value ("" = off).
    // The state of the first list is in Revisions().CategoryList().
    void ProtectionStateChanged(qint64 revision, const QString& check);
    // A category list read by a load, F5 or Follow gave the account's
    // revision: what a watch of the service starts from.
    void RevisionsKnown(qint64 accountRevision);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetGoButton(bool login);
    void TellListNotLoaded(std::int32_t category, bool tooLarge, const std::string& refusal);
    void ShowCategories(const CategoryList& list);
    // `keep`: the view to restore (a reload of the category shown), and
    // `quiet`: a failure is not told.
    bool ShowFavorites(FavoriteList list, std::int32_t category, bool foldersOnly,
                       bool keep = false, bool quiet = false);
    Task<bool> RefreshFavorites(bool quiet);
    // Refresh after a list refused as another PC's doing, once at a time: a
    // service that lists a category it then refuses cannot start a loop.
    Task<void> RefreshAfterStale();
    // The user is in the middle of something a reload would break.
    bool BusyForFollow() const;
    std::shared_ptr<siteinfo> SelectedSite() const;
    // The web address to open for an address, or nothing after telling the
    // user that it is not one (a file, a script, a malformed address).
    std::optional<std::string> WebAddressOrTell(const std::string& address);

    const ServiceClient& service_;
    Actions actions_;
    CategoryTabs* ctlCategory1_;
    FavoritesTreeView* tvList_;
    TextBox* txtUrl_;
    ImageButton* imgMove_;
    BannerView* banner_;
    QString imgMoveTag_;
    bool inItemClick_ = false;
    std::shared_ptr<const OfflineLists> offline_;
    // The site list a load replaced goes here, beside the old tree's nodes.
    NodeDisposal leftovers_;
    ShownRevisions revisions_;
    // The context of the requests of quiet refreshes: outside the window's
    // tracker, going with the panel.
    std::unique_ptr<QObject> quiet_ = std::make_unique<QObject>();
    bool following_ = false;
    bool followAgain_ = false;
    bool staleRefresh_ = false;
};

}  // namespace fav

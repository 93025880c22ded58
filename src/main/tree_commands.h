#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/request_task.h"
#include "main/favorite_node.h"
#include "service/operations.h"
#include "service/service_client.h"

class QWidget;

namespace fav {

struct AppContext;
class FavoritesPanel;

// What the tree's commands need of the window they work in.
struct TreeEditingHost {
    // Their questions stand over it, and their requests are its requests.
    QWidget& window;
    // The service and the prompts.
    const AppContext& context;
    // The category tabs and the tree.
    FavoritesPanel& panel;
    // Puts an item the service has just created into the tree and tells the
    // service its place (the window's AddFavoriteItem).
    std::function<void(std::int32_t category, std::int32_t parent, std::int32_t idx,
                       const QString& name, bool isfolder, bool noedit, int icon)>
        addItem;
    // Takes a node and everything below it out of the tree
    // (RemoveFavoriteItem).
    std::function<void(const QString& key)> removeItem;
    // The site editor on the site node `key`.
    std::function<void(FavoriteNode selected, const QString& key)> editSite;
    // True while an import fills the tree.
    std::function<bool()> importing;
};

// The main window's editing of the favourites tree: add folder, edit,
// delete, the in-place rename, opening and closing folders, and a drop.
// Each asks the service first and changes the tree only after its success
// answer; nodes are found again by key after every wait, since the tree may
// have been reloaded meanwhile. Each returns at once; its request is one of
// the main window's, which holds the user's input until the answer.
class TreeCommands final {
public:
    explicit TreeCommands(TreeEditingHost host);

    void AddFolder();  // command 1
    void Edit();       // command 2
    void Delete();     // command 3

    // A finished label edit of the node `key`.
    void AfterLabelEdit(const QString& key, const QString& typed);
    // The user opened or closed a folder.
    void FolderToggled(FavoriteNode item, bool expanded);
    // The node `dragKey` of `dragCategory` was dropped on `targetKey`.
    void Dropped(const QString& dragKey, std::int32_t dragCategory, const QString& targetKey);
    // A node dropped on another category's tab: moved there, to its top
    // level, by the service, and the tree then shows what is left.
    void DroppedOnCategory(const QString& dragKey, std::int32_t dragCategory,
                           const QString& tabKey);

    // Cut: remembers the selected folder or site (not the root) to be moved
    // by the next paste; the tree shows it where it is until then.
    void Cut();
    bool HasCut() const { return cut_.has_value(); }
    void ForgetCut() { cut_.reset(); }
    // Moves the cut item under the selected folder (a selected site's
    // folder), in this category or from another one, as a drop does.
    void PasteCut();

private:
    FavoriteNode Selected() const;
    // A request for the service's answer; "" when the request could not even
    // be built.
    RequestAwaiter<std::string> Send(Op op, std::vector<std::string> values) const;
    // A change of the node `key`, naming the revision this PC saw of it when
    // the service tells revisions.
    RequestAwaiter<ChangeAnswer> SendChangeOn(Op op, std::vector<std::string> values,
                                              std::optional<std::int64_t> base) const;
    RequestAwaiter<ChangeAnswer> SendChange(Op op, std::vector<std::string> values,
                                            const QString& key) const;
    // Keeps what the PC knows current after its own change of `key`.
    void NoteChange(const QString& key, const ChangeAnswer& answer) const;

    Task<void> AddFolderJob();
    Task<void> DeleteJob();
    Task<void> RenameJob(QString key, QString typed);
    Task<void> ToggleJob(QString key, bool expanded);
    Task<void> DropJob(QString dragKey, std::int32_t dragCategory, QString targetKey);
    Task<void> CategoryDropJob(QString dragKey, std::int32_t dragCategory, QString tabKey);
    Task<void> PasteCutJob();
    // Tells why a move the service refused did not happen.
    void TellMoveRefused(const std::string& answer, const QString& failure);

    TreeEditingHost host_;
    struct CutItem {
        QString key;
        std::int32_t category = 0;
        std::optional<std::int64_t> base;  // the item's revision when it was cut
    };
    std::optional<CutItem> cut_;
};

}  // namespace fav

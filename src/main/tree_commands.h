#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "app/request_task.h"
#include "service/operations.h"

class QTreeWidgetItem;

namespace fav {

class frmMain;

// The main window's editing of the favourites tree: add folder, edit,
// delete, the in-place rename, opening and closing folders, and a drop.
// Each asks the service first and changes the tree only after its success
// answer; nodes are found again by key after every wait, since the tree may
// have been reloaded meanwhile. Each returns at once; its request is one of
// the main window's, which holds the user's input until the answer.
class TreeCommands final {
public:
    explicit TreeCommands(frmMain& main);

    void AddFolder();  // command 1
    void Edit();       // command 2
    void Delete();     // command 3

    // A finished label edit of the node `key`.
    void AfterLabelEdit(const QString& key, const QString& typed);
    // The user opened or closed a folder.
    void FolderToggled(QTreeWidgetItem* item, bool expanded);
    // The node `dragKey` of `dragCategory` was dropped on `targetKey`.
    void Dropped(const QString& dragKey, std::int32_t dragCategory, const QString& targetKey);

private:
    QTreeWidgetItem* Selected() const;
    // A request for the service's answer; "" when the request could not even
    // be built.
    RequestAwaiter<std::string> Send(Op op, std::vector<std::string> values) const;

    Task<void> AddFolderJob();
    Task<void> DeleteJob();
    Task<void> RenameJob(QString key, QString typed);
    Task<void> ToggleJob(QString key, bool expanded);
    Task<void> DropJob(QString dragKey, std::int32_t dragCategory, QString targetKey);

    frmMain& main_;
};

}  // namespace fav

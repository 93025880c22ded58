#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "service/operations.h"

class QTreeWidgetItem;

namespace fav {

class frmMain;

// The main window's editing of the favourites tree: add folder, edit,
// delete, the in-place rename, opening and closing folders, and a drop.
// Each asks the service first and changes the tree only after its success
// answer; nodes are found again by key after every wait, since the tree may
// have been reloaded meanwhile.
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
    // The service's answer; "" when the request could not even be built.
    std::string Send(Op op, const std::vector<std::string>& values) const;

    frmMain& main_;
};

}  // namespace fav

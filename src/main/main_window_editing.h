#pragma once

#include <QObject>
#include <memory>

namespace fav {

class CategoryCommands;
class MainActions;
class TreeClipboard;
class TreeCommands;
class frmMain;

// The main window's editing commands joined to their actions: add site, add
// folder, edit, delete, import, export, copy and paste, the category menu's
// commands, and the tree's own edits (rename in place, opening and closing
// folders, a drop). The editing actions' enabled state follows the tree's
// selection and the clipboard. Goes before the window's panel does, so an
// edit that ends as the window goes reaches no command.
class MainWindowEditing final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindowEditing)

public:
    MainWindowEditing(frmMain& main, MainActions& actions, TreeClipboard& clipboard);
    ~MainWindowEditing() override;

private:
    void FollowSelection();

    frmMain& main_;
    MainActions& actions_;
    TreeClipboard& clipboard_;
    std::unique_ptr<TreeCommands> tree_;
    CategoryCommands* categories_;
};

}  // namespace fav

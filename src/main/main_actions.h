#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <map>
#include <vector>

#include "main/main_command.h"

class QAction;
class QMenu;
class QWidget;

namespace fav {

class ImageButton;

// Where a command is offered; a command may be in several places.
// The top menu row is no place here: a command there has a button name.
enum CommandPlace : unsigned {
    kTreePopup = 2,     // mnuTreePopup, the tree's pop-up menu
    kTrayPopup = 4,     // mnuTrayPopup, the tray's menu (also the window's own)
    kCategoryMenu = 8,  // mnuCategory, the category tabs' menu
};

// Where a command's keys work.
enum class KeyScope {
    None,
    Tree,    // while the favourites tree (or the tree's open menu) has the focus
    Window,  // anywhere in the main window
};

struct MainCommandInfo {
    MainCommand command;
    // The name of its image button on the top menu row, or null for none.
    const char* buttonName;
    const char* objectName;
    // The item's caption, which is also what a screen reader says for the
    // command's button and menu items.
    const char* text;
    unsigned places;
    KeyScope keyScope;
    QList<QKeySequence> keys;  // the first one is shown beside the menu item
    // A separator goes before the item in its menus.
    bool separatorBefore = false;
};

// Every command in the order its menus and the top menu list it.
const std::vector<MainCommandInfo>& MainCommandTable();

// The main window's commands as named actions, each shared by its button,
// its menu items and its keys, so whichever way a user reaches a command it
// is the same action, with the same enabled state. The actions are children
// of the window; what each one does is connected by the window.
class MainActions final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainActions)

public:
    // Adds the window-wide keys to `window`.
    explicit MainActions(QWidget* window);

    QAction* Action(MainCommand command) const;
    const MainCommandInfo& Info(MainCommand command) const;

    QMenu* TreePopup() const { return treePopup_; }
    QMenu* TrayPopup() const { return trayPopup_; }
    QMenu* CategoryMenu() const { return categoryMenu_; }
    // The top menu's buttons in their order, made with the window's other
    // controls under `parent`; each presses its action and follows its
    // enabled and shown state.
    std::vector<ImageButton*> MakeTopMenuButtons(QWidget* parent);
    // The command's top menu button, or null.
    ImageButton* Button(MainCommand command) const;
    // The tree whose focus lets the tree keys (Delete, Ctrl+C, Ctrl+V) reach
    // their actions.
    void ListenOn(QWidget* tree);

    // An unavailable command is hidden everywhere and does nothing.
    void SetAvailable(MainCommand command, bool available);
    bool Available(MainCommand command) const;
    // What the editing commands need to do something: edit, delete and copy
    // act on the selected node, paste also on something copied.
    void FollowSelection(bool nodeSelected, bool somethingCopied);
    // The window has unloaded: no command runs any more.
    void SessionEnded();
    // The command stays in its menus and on its button, greyed, and says
    // `reason` as its tooltip and status text (a read-only view).
    void HoldBack(MainCommand command, const QString& reason);
    bool HeldBack(MainCommand command) const { return heldBack_.contains(command); }

private:
    void Refresh(MainCommand command);
    bool Ready(MainCommand command) const;

    QWidget* window_;
    std::map<MainCommand, QAction*> actions_;
    std::map<MainCommand, ImageButton*> buttons_;
    std::map<MainCommand, bool> unavailable_;
    std::map<MainCommand, QString> heldBack_;
    QMenu* treePopup_;
    QMenu* trayPopup_;
    QMenu* categoryMenu_;
    bool nodeSelected_ = true;
    bool somethingCopied_ = false;
    bool ended_ = false;
};

}  // namespace fav

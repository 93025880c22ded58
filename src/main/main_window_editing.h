#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "main/favorite_node.h"
#include "main/main_window_parts.h"

namespace fav {

class CategoryCommands;
class MainActions;
class TreeClipboard;
class TreeCommands;

// What the editing commands need of the main window beyond its parts.
struct MainWindowEditingHost {
    MainWindowParts parts;
    // Appends the node of an item the service has just stored.
    std::function<void(std::int32_t category, std::int32_t parent, std::int32_t idx,
                       const QString& name, bool isfolder, bool noedit, int icon)>
        addItem;
    // Set while a PC import runs, so that the tree's own edits wait for it.
    bool& importing;
    // Selects a node as a click on it would (the import shows its target).
    std::function<void(FavoriteNode node)> itemClick;
};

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
    MainWindowEditing(MainWindowEditingHost host, MainActions& actions, TreeClipboard& clipboard);
    ~MainWindowEditing() override;

private:
    void FollowSelection();

    MainWindowEditingHost host_;
    MainActions& actions_;
    TreeClipboard& clipboard_;
    std::unique_ptr<TreeCommands> tree_;
    CategoryCommands* categories_;
};

}  // namespace fav

#pragma once

namespace fav {

// The main window's commands: the top menu's and the tree menu's, the
// clipboard's, the tray menu's and the category menu's. Each is one named
// action (main_actions.h) whatever button, menu item or key reaches it.
enum class MainCommand {
    AddSite,
    AddFolder,
    Edit,
    Delete,
    Import,
    Export,
    Settings,
    Logout,
    Copy,
    Paste,
    Open,
    Exit,
    AddCategory,
    RenameCategory,
    RemoveCategory,
    FindDuplicates,
    Find,
    Reload,
    NextCategory,
    PreviousCategory,
    FindDeadLinks,
    OpenItem,
    Rename,
    CopyLoginId,
    CopyPassword,
    Cut,
};

}  // namespace fav

#pragma once

#include <QString>

#include "app/request_task.h"
#include "main/favorite_node.h"

namespace fav {

struct MainWindowParts;

// The add-site command (editKey empty) and the edit command on a site
// (editKey its node key): loads the site editor's lists, shows it modally
// over the main window with `selectedNode` as its SelectedNode, then selects
// the site saved last. Returns at once; the command runs on as the service
// answers.
void OpenSiteEditor(const MainWindowParts& main, FavoriteNode selectedNode, const QString& editKey);

// OpenSiteEditor's command, for a caller that waits for its end. It ends
// without a result when its lists' load is cancelled or the window goes.
Task<void> RunSiteEditor(MainWindowParts main, FavoriteNode selectedNode, QString editKey);

}  // namespace fav

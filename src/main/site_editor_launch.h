#pragma once

#include <QString>

class QTreeWidgetItem;

namespace fav {

class frmMain;

// The add-site command (editKey empty) and the edit command on a site
// (editKey its node key): shows the site editor modally over the main window
// with `selectedNode` as its SelectedNode, then selects the site saved last.
void OpenSiteEditor(frmMain& main, QTreeWidgetItem* selectedNode, const QString& editKey);

}  // namespace fav

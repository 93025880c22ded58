#include "main/site_editor_launch.h"

namespace fav {

void OpenSiteEditor(frmMain&, QTreeWidgetItem*, const QString&) {
    // The site editor is not built yet: the command opens nothing.
}

}  // namespace fav

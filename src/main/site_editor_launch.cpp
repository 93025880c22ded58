#include "main/site_editor_launch.h"

#include "app/window_helpers.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "model/node_keys.h"
#include "service/session_state.h"

namespace fav {

void OpenSiteEditor(frmMain& main, QTreeWidgetItem* selectedNode, const QString& editKey) {
    {
        frmAddSite editor(main, &main);
        editor.SelectedNode = selectedNode;
        editor.Init();
        // A site with no record has nothing to edit; the editor would only
        // come up empty, in add mode, under the edit command's name.
        if (!editKey.isEmpty() && !editor.SetEditMode(editKey))
            return;
        ShowModalDialog(editor, &main);
    }
    // Also after a cancel: the site saved last is selected again.
    const std::int32_t saved = Session().LastSavedSiteIdx;
    if (saved > 0)
        main.ItemClick(main.Favorites()->tvList()->Node(QString::fromStdString(SiteKey(saved))));
}

}  // namespace fav

#include "main/site_editor_launch.h"

#include <QPointer>

#include "app/window_helpers.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_add_site.h"
#include "model/node_keys.h"
#include "service/session_state.h"

namespace fav {
namespace {

// The editor belongs to the command that shows it and goes with the
// command's frame, also when a cancelled load destroys the frame. The frame
// may also go while the window deletes the editor (its child), whose
// requests end then: a deferred delete is dropped with the editor, where a
// delete now would free it twice.
class EditorOwner final {
public:
    explicit EditorOwner(frmAddSite* editor) : editor_(editor) {}
    ~EditorOwner() {
        if (editor_)
            editor_->deleteLater();
    }
    EditorOwner(const EditorOwner&) = delete;
    EditorOwner& operator=(const EditorOwner&) = delete;
    frmAddSite* get() const { return editor_.data(); }

private:
    QPointer<frmAddSite> editor_;
};

}  // namespace

void OpenSiteEditor(const MainWindowParts& main, QTreeWidgetItem* selectedNode,
                    const QString& editKey) {
    Detach(RunSiteEditor(main, selectedNode, editKey));
}

Task<void> RunSiteEditor(MainWindowParts main, QTreeWidgetItem* selectedNode, QString editKey) {
    const QPointer<QWidget> window(&main.window);
    {
        const EditorOwner editor(new frmAddSite(main, &main.window));
        editor.get()->SelectedNode = selectedNode;
        Task<void> init = editor.get()->Init();
        co_await init;
        // A site with no record has nothing to edit; the editor would only
        // come up empty, in add mode, under the edit command's name.
        if (!editKey.isEmpty() && !editor.get()->SetEditMode(editKey))
            co_return;
        ShowModalDialog(*editor.get(), &main.window);
        // The window went while the editor was open (the program ends).
        if (window.isNull() || editor.get() == nullptr)
            co_return;
    }
    // Also after a cancel: the site saved last is selected again.
    const std::int32_t saved = Session().LastSavedSiteIdx;
    if (saved > 0)
        main.panel.ItemClick(main.panel.tvList()->Node(QString::fromStdString(SiteKey(saved))));
}

}  // namespace fav

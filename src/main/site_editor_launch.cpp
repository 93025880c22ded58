#include "main/site_editor_launch.h"

#include <QPointer>

#include "app/site_protection.h"
#include "app/window_helpers.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_add_site.h"
#include "main/seal_upgrade.h"
#include "model/node_keys.h"
#include "model/site_list.h"
#include "service/session_state.h"
#include "service/wipe_text.h"
#include "vault/site_seal.h"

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

void OpenSiteEditor(const MainWindowParts& main, FavoriteNode selectedNode,
                    const QString& editKey) {
    Detach(RunSiteEditor(main, selectedNode, editKey));
}

Task<void> RunSiteEditor(MainWindowParts main, FavoriteNode selectedNode, QString editKey) {
    const QPointer<QWidget> window(&main.window);
    {
        const EditorOwner editor(new frmAddSite(main, &main.window));
        editor.get()->SelectedNode = selectedNode;
        Task<void> init = editor.get()->Init();
        co_await init;
        // A site with no record has nothing to edit; the editor would only
        // come up empty, in add mode, under the edit command's name.
        // A protected password is opened before the editor shows it, asking
        // the protection password once a session; left closed, it is kept.
        std::optional<std::string> opened;
        if (const auto& sites = SiteList(); !editKey.isEmpty() && sites) {
            if (const auto site = sites->item(editKey.toStdString());
                site && IsSealed(site->loginpwd)) {
                Task<std::optional<OpenedPassword>> opening =
                    OpenSitePassword(&main.window, main.context, site->loginpwd, site->url);
                std::optional<OpenedPassword> plain = co_await opening;
                if (window.isNull() || editor.get() == nullptr) {
                    if (plain)
                        WipeText(plain->plain);
                    co_return;
                }
                if (plain && plain->unboundForm) {
                    siteinfo resealed = *site;
                    resealed.loginpwd = plain->plain;
                    Detach(StoreInBoundForm(main, main.panel.SelectedCategoryIdx(),
                                            std::move(resealed)));
                }
                if (plain)
                    opened = std::move(plain->plain);
            }
        }
        const bool editing = !editKey.isEmpty() && editor.get()->SetEditMode(editKey, opened);
        if (opened)
            WipeText(*opened);
        if (!editKey.isEmpty() && !editing)
            co_return;
        auto editing_ = ShowDialog(*editor.get(), &main.window);
        co_await editing_;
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

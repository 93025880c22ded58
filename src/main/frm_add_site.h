#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/request_task.h"
#include "app/skinned_dialog.h"
#include "browser/open_pages.h"
#include "main/favorite_node.h"
#include "main/main_window_parts.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace fav {

class CategoryTabs;
class FavoritesTreeView;
class ImageButton;
class TextBox;
struct SiteTexts;
struct SiteEditTexts;
struct siteinfo;
class SiteEditorElsewhere;

// The site editor: adds a site to a category, or edits a stored one, with its
// address, keyword, name and login. It offers the addresses and titles of the
// pages open in the browser, stores through the service, and keeps the main
// window's tree and SiteList in step with what the service stored.
class frmAddSite final : public SkinnedDialog {
    Q_OBJECT

public:
    explicit frmAddSite(MainWindowParts main, QWidget* parent = nullptr);
    ~frmAddSite() override;

    // The main tree's selected node when the editor was opened for adding;
    // its folder (a site's own folder) is preselected by Init.
    FavoriteNode SelectedNode = nullptr;

    // Fills the categories with the main window's one selected, and the
    // folders of that category, and asks the browser for its open pages.
    // Ends once the service's lists are in; a cancelled load never ends it.
    // The pages come on their own time (see ListingPages).
    Task<void> Init();
    // True while the browser has not yet told its open pages; the editor
    // says so and can be used meanwhile.
    bool ListingPages() const { return listingPages_; }
    // Switches to editing the site with this node key; false (nothing
    // changed) when SiteList has no such site. A protected password shows
    // as `openedPassword` when its caller opened it; otherwise its boxes stay
    // empty and locked, and a save keeps the stored one as it is.
    bool SetEditMode(const QString& key,
                     const std::optional<std::string>& openedPassword = std::nullopt);

    // The handlers, public so a caller and a test can run them as the
    // controls do. The save runs on after imgOK_Click returns: the dialog
    // closes once the service has stored the site.
    void imgOK_Click();
    void cmbUrl_Click(int index);
    // The user typed or changed the address.
    void cmbUrl_Edited(const QString& url);
    void chkShowPwd_Click();
    Task<void> RevealPasswords();
    void chkRoot_Click();

    bool IsEditMode() const { return editIdx_ > 0; }

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    Task<void> LoadCategoryTabs(std::int32_t select);
    Task<void> LoadFolders();
    Task<void> Save();
    void SelectFolder(const QString& key);
    std::int32_t ChosenCategory() const;
    std::int32_t ChosenParent() const;
    Task<bool> SaveNew(std::int32_t category, std::int32_t parent, SiteTexts texts);
    Task<bool> SaveEdit(std::int32_t category, std::int32_t parent, SiteTexts texts);
    // Another PC's change of the edited site (site_editor_elsewhere.h).
    SiteEditTexts ShownTexts() const;
    void FollowElsewhere(const siteinfo* current, bool refused);
    Task<void> ReadAfterRefusal(bool gone);
    // Seals a new password when the account's passwords are protected;
    // false when the protection password was not given.
    Task<bool> SealForStorage(std::string& password, const std::string& url);
    // A protected password whose site moves to another host goes there only
    // when the user agrees; a kept sealed one is opened to be sealed again.
    Task<bool> FollowHostChange(SiteTexts& texts, bool& keepSealed);

    // Fills the keyword list from `url`, its host first and chosen.
    void ProposeKeywordsFor(const QString& url);
    // Asks the browser's thread for the open pages; ShowOpenPages takes the
    // answer, unless the editor has gone.
    void ListOpenPagesLater();
    void ShowOpenPages(const std::vector<OpenPage>& pages);

    MainWindowParts main_;
    // The site being edited: its index (0 when adding), and its folder and
    // category when editing began.
    std::int32_t editIdx_ = 0;
    std::int32_t editParent_ = 0;
    std::int32_t editCategory_ = 0;
    // The folder the editor showed chosen when editing began: a save moves
    // the site only when the user chose another place.
    std::int32_t shownParent_ = 0;
    // The chosen category's folders were read: without them the tree shows
    // the root alone, which is no choice of the user's.
    bool foldersLoaded_ = false;
    // The edited site's place may be changed: the editor showed where it is.
    bool placeChangeable_ = false;
    // The edited site's protected password when it was not opened: saved
    // back unchanged.
    std::string keptSealedPwd_;
    std::unique_ptr<SiteEditorElsewhere> elsewhere_;
    // The address of an edited site whose password is protected.
    std::string protectedUrl_;

    // The controls; tests reach them by object name.
    QLabel* lblAddSite_ = nullptr;
    // Shown while the editor waits for the service.
    QLabel* lblBusy_ = nullptr;
    // Shown while the browser is asked for its open pages.
    QLabel* lblPagesBusy_ = nullptr;
    bool listingPages_ = false;
    // The keyword the dialog last proposed, to tell it from a typed one.
    QString proposedKeyword_;
    QComboBox* cmbUrl_ = nullptr;
    QComboBox* cmbKeyword_ = nullptr;
    QComboBox* cmbSiteName_ = nullptr;
    TextBox* txtID_ = nullptr;
    TextBox* txtPwd_ = nullptr;
    TextBox* txtPwdCheck_ = nullptr;
    QCheckBox* chkShowPwd_ = nullptr;
    QCheckBox* chkRoot_ = nullptr;
    CategoryTabs* ctlCategory1_ = nullptr;
    FavoritesTreeView* tvList_ = nullptr;
    ImageButton* imgOK_ = nullptr;
    ImageButton* imgCancel_ = nullptr;
    ImageButton* imgClose_ = nullptr;
    ImageButton* imgMin_ = nullptr;
};

}  // namespace fav

#pragma once

#include "app/request_task.h"
#include "app/skinned_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QSlider;

namespace fav {

struct AppContext;
class ImageButton;
class ServiceAddressBox;
class TextBox;

// What the settings window's "사이트 비밀번호 보호" asked for; the main window
// carries it out once the settings window has closed.
enum class ProtectionChange { None, SetOrChange, Remove };

// The settings window. OK stores the controls into Settings() and saves them;
// cancel (either button, Escape, the window manager's close) stores nothing
// and undoes the opacity preview. The slider previews its
// opacity on `previewWindow` (the main window) as it moves.
class frmConfig final : public SkinnedDialog {
    Q_OBJECT

public:
    frmConfig(AppContext& context, QWidget* previewWindow, QWidget* parent = nullptr);

    void imgOK_Click();
    Task<void> Accept();
    void imgClose_Click();
    void hsTrans_Change(int value);
    // The protection buttons: the settings are stored as OK stores them,
    // the window closes, and ChosenProtectionChange says what follows.
    void cmdProtection_Click(ProtectionChange change);
    ProtectionChange ChosenProtectionChange() const { return protectionChange_; }

protected:
    void EscapePressed() override;
    void reject() override;

private:
    void BuildControls();
    void BuildBrowserChoice();
    void Form_Load();
    void cmbBrowser_Change();
    QLayout* BuildLockLogout();
    void ShowWhatTheDesktopIgnores();

    AppContext& context_;
    QWidget* previewWindow_;

    // The controls; tests reach them by object name.
    QCheckBox* chkAutoRun_ = nullptr;
    QCheckBox* chkAlwaysTop_ = nullptr;
    QCheckBox* chkExitTray_ = nullptr;
    QCheckBox* chkLoginTray_ = nullptr;
    QCheckBox* chkUseAutoLogin_ = nullptr;
    TextBox* txtDefaultUrl_ = nullptr;
    TextBox* txtAutoLogoutTime_ = nullptr;
    QSlider* hsTrans_ = nullptr;
    QComboBox* cmbBrowser_ = nullptr;
    QLabel* lblBrowserNote_ = nullptr;
    ImageButton* cmdProtectionSet_ = nullptr;
    ImageButton* cmdProtectionRemove_ = nullptr;
    ProtectionChange protectionChange_ = ProtectionChange::None;
    ServiceAddressBox* serviceAddress_ = nullptr;
    QCheckBox* chkLockLogout_ = nullptr;
    QCheckBox* chkNoOfflineCopy_ = nullptr;
    QLabel* lblIdleInput_ = nullptr;
    ImageButton* imgOK_ = nullptr;
    ImageButton* imgClose2_ = nullptr;
    ImageButton* imgClose_ = nullptr;
    ImageButton* imgMin_ = nullptr;
};

}  // namespace fav

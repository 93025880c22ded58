#pragma once

#include "app/skinned_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QSlider;

namespace fav {

struct AppContext;
class ImageButton;
class TextBox;

// The settings window. OK stores the controls into Settings() and saves them;
// cancel (either button, Escape, the window manager's close) stores nothing
// and undoes the opacity preview. The slider previews its
// opacity on `previewWindow` (the main window) as it moves.
class frmConfig final : public SkinnedDialog {
    Q_OBJECT

public:
    frmConfig(AppContext& context, QWidget* previewWindow, QWidget* parent = nullptr);

    void imgOK_Click();
    void imgClose_Click();
    void hsTrans_Change(int value);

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
    QCheckBox* chkLockLogout_ = nullptr;
    QLabel* lblIdleInput_ = nullptr;
    ImageButton* imgOK_ = nullptr;
    ImageButton* imgClose2_ = nullptr;
    ImageButton* imgClose_ = nullptr;
    ImageButton* imgMin_ = nullptr;
};

}  // namespace fav

#pragma once

#include "app/skinned_dialog.h"

class QCheckBox;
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

    QCheckBox* chkAutoRun = nullptr;
    QCheckBox* chkAlwaysTop = nullptr;
    QCheckBox* chkExitTray = nullptr;
    QCheckBox* chkLoginTray = nullptr;
    QCheckBox* chkUseAutoLogin = nullptr;
    TextBox* txtDefaultUrl = nullptr;
    TextBox* txtAutoLogoutTime = nullptr;
    QSlider* hsTrans = nullptr;
    ImageButton* imgOK = nullptr;
    ImageButton* imgClose2 = nullptr;
    ImageButton* imgClose = nullptr;
    ImageButton* imgMin = nullptr;

protected:
    void EscapePressed() override;
    void reject() override;

private:
    void BuildControls();
    void Form_Load();

    AppContext& context_;
    QWidget* previewWindow_;
};

}  // namespace fav

#pragma once

#include <QDialog>

#include "app/request_task.h"

class QDialogButtonBox;
class QLabel;

namespace fav {

struct AppContext;
class TextBox;

// "비밀번호 변경": the current account password and the new one twice. The
// service checks the current one as a login does, keeps the new one and
// logs every other PC out; this PC stays logged in, and its local copy is
// sealed again under the new password. The boxes show no characters and
// are emptied when the dialog closes; the dialog stays open, with what was
// typed, until the change is done or the user gives up.
class PasswordChangeDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordChangeDialog)

public:
    PasswordChangeDialog(AppContext& context, QWidget* parent);
    ~PasswordChangeDialog() override;

    // The change button: checks what was typed and sends the change.
    void cmdChange_Click();

public slots:
    void done(int result) override;

private:
    Task<void> Change();
    void ShowProblem(const QString& text, TextBox* focus);

    AppContext& context_;
    TextBox* txtCurrent_;
    TextBox* txtNew_;
    TextBox* txtNewAgain_;
    QLabel* lblProblem_;
    QDialogButtonBox* buttons_;
    bool changing_ = false;
};

}  // namespace fav

#pragma once

#include <QDialog>

#include "app/request_task.h"

class QDialogButtonBox;
class QLabel;

namespace fav {

struct AppContext;
class TextBox;

// "계정 삭제": the account password again and the id typed as a
// confirmation; the delete button is on only once the id matches. The
// service removes every category, folder, site, session and the protection
// setting of the account; this PC then forgets the account (its local copy,
// the remembered id) and logs out through the main window's logout command.
class AccountRemovalDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountRemovalDialog)

public:
    AccountRemovalDialog(AppContext& context, QWidget* parent);
    ~AccountRemovalDialog() override;

    void cmdDelete_Click();

public slots:
    void done(int result) override;

private:
    Task<void> Remove();
    void ConfirmationChanged();
    // What this PC keeps of the removed account goes.
    void ForgetAccount(const std::string& user);

    AppContext& context_;
    TextBox* txtPassword_;
    TextBox* txtConfirmId_;
    QLabel* lblProblem_;
    QDialogButtonBox* buttons_;
    bool removing_ = false;
};

}  // namespace fav

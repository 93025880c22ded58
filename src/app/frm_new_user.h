#pragma once

#include <QPointer>
#include <QString>
#include <string>

#include "app/request_task.h"
#include "app/skinned_dialog.h"
#include "service/secret_text.h"

namespace fav {

struct AppContext;
class ImageButton;
class TextBox;

// The registration form, shown modally over the login form. It creates the
// account with add_user and is accepted on success; the login form then takes
// the new id and password. It never logs in.
class frmNewUser final : public SkinnedDialog {
    Q_OBJECT

public:
    explicit frmNewUser(AppContext& context, QWidget* parent = nullptr);

    void imgOK_Click();

    // After acceptance: the id as registered (trimmed, lower-cased) and the
    // password as typed.
    QString RegisteredId() const { return registeredId_; }
    QString RegisteredPassword() const { return registeredPassword_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    Task<void> Register(std::string id, SecretText password);

    AppContext& context_;
    QString registeredId_;
    QString registeredPassword_;
    // The registration request under way, if any.
    QPointer<Request> registration_;

    // The controls; tests reach them by object name.
    TextBox* txtID_ = nullptr;
    TextBox* txtPwd_ = nullptr;
    TextBox* txtPwdCheck_ = nullptr;
    ImageButton* imgOK_ = nullptr;
    ImageButton* imgCancel_ = nullptr;
    ImageButton* imgClose_ = nullptr;
    ImageButton* imgMin_ = nullptr;
};

}  // namespace fav

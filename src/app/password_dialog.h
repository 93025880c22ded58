#pragma once

#include <QDialog>

#include "service/secret_text.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace fav {

// The small dialog that asks for the protection password: one box, or two
// when a new password is set (OK only once both agree). The boxes show no
// characters, and are emptied when the dialog closes.
class PasswordDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordDialog)

public:
    PasswordDialog(const QString& prompt, bool confirm, QWidget* parent);
    ~PasswordDialog() override;

    // The typed password; the caller wipes its copy when done.
    QString Password() const;

public slots:
    void done(int result) override;

private:
    void Check();

    QLabel* lblPrompt_;
    QLineEdit* txtPassword_;
    QLineEdit* txtConfirm_ = nullptr;
    QLabel* lblProblem_;
    QDialogButtonBox* buttons_;
};

// Overwrites a QString that held a password and empties it.
void WipeQString(QString& text);
// The password of `text` as UTF-8 in a wiping buffer; `text` is wiped, and
// so is the conversion's own buffer.
SecretText TakeSecret(QString& text);

}  // namespace fav

/*
 * Implements the protection password dialog: one masked box, or, with confirm, a second box plus a
 * strength hint shown while typing. Check runs on every keystroke and decides, from both boxes,
 * the problem line and whether OK is enabled; done refuses an accept while OK is disabled. Two
 * helpers also move a QString password into a SecretText and overwrite the QString.
 */
#include "app/password_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/form_controls.h"
#include "service/wipe_text.h"
#include "vault/protection_strength.h"

namespace fav {

PasswordDialog::PasswordDialog(const QString& prompt, bool confirm, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordDialog"));
    setAccessibleName(Ko("보호 비밀번호 입력"));
    setAccessibleDescription(prompt);

    lblPrompt_ = new QLabel(prompt, this);
    lblPrompt_->setTextFormat(Qt::PlainText);
    lblPrompt_->setWordWrap(true);
    txtPassword_ = new QLineEdit(this);
    txtPassword_->setObjectName(QStringLiteral("txtProtectionPassword"));
    txtPassword_->setEchoMode(QLineEdit::Password);
    txtPassword_->setAccessibleName(Ko("보호 비밀번호"));
    lblPrompt_->setBuddy(txtPassword_);
    lblProblem_ = new QLabel(this);
    lblProblem_->setObjectName(QStringLiteral("lblPasswordProblem"));
    lblProblem_->setTextFormat(Qt::PlainText);
    lblProblem_->setAccessibleName(Ko("입력 확인"));
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(Ko("확인"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(Ko("취소"));
    buttons_->button(QDialogButtonBox::Ok)->setAccessibleName(Ko("확인"));
    buttons_->button(QDialogButtonBox::Cancel)->setAccessibleName(Ko("취소"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt_);
    layout->addWidget(txtPassword_);
    // Without confirm, txtConfirm_ stays null; Check, the tab order and the destructor each test
    // for that.
    if (confirm) {
        auto* again = new QLabel(Ko("한 번 더 입력해 주세요"), this);
        txtConfirm_ = new QLineEdit(this);
        txtConfirm_->setObjectName(QStringLiteral("txtProtectionPasswordCheck"));
        txtConfirm_->setEchoMode(QLineEdit::Password);
        txtConfirm_->setAccessibleName(Ko("보호 비밀번호 확인"));
        again->setBuddy(txtConfirm_);
        layout->addWidget(again);
        layout->addWidget(txtConfirm_);
        connect(txtConfirm_, &QLineEdit::textChanged, this, &PasswordDialog::Check);
    }
    layout->addWidget(lblProblem_);
    layout->addWidget(buttons_);
    setMinimumWidth(340);
    // The boxes first, then the buttons: the button box was made before the
    // confirmation box, which would put 취소 between the two.
    QWidget* previous = txtPassword_;
    for (QWidget* next : {static_cast<QWidget*>(txtConfirm_),
                          static_cast<QWidget*>(buttons_->button(QDialogButtonBox::Ok)),
                          static_cast<QWidget*>(buttons_->button(QDialogButtonBox::Cancel))}) {
        // The absent confirmation box is skipped, so the chain runs straight from the password box
        // to OK.
        if (next == nullptr)
            continue;
        setTabOrder(previous, next);
        previous = next;
    }

    connect(txtPassword_, &QLineEdit::textChanged, this, &PasswordDialog::Check);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Run once here so OK starts disabled while the box is empty.
    Check();
}

PasswordDialog::~PasswordDialog() {
    txtPassword_->clear();
    if (txtConfirm_ != nullptr)
        txtConfirm_->clear();
}

void PasswordDialog::Check() {
    const bool empty = txtPassword_->text().isEmpty();
    // A mismatch counts only once something is retyped; until then, waiting just keeps OK off.
    // With "secret1" and an empty retype, waiting is true; with "secret1" and "secret", differ is
    // true.
    const bool differ = txtConfirm_ != nullptr && !txtConfirm_->text().isEmpty() &&
                        txtConfirm_->text() != txtPassword_->text();
    const bool waiting = txtConfirm_ != nullptr && txtConfirm_->text().isEmpty();
    // A new protection password: its strength is told while it is typed,
    // and one shorter than 8 characters is not taken.
    bool tooShort = false;
    QString hint;
    if (txtConfirm_ != nullptr && !empty) {
        // The strength is judged on a copy, which TakeSecret wipes, so the box's own text stays as
        // typed.
        QString shown = txtPassword_->text();
        const SecretText typed = TakeSecret(shown);
        const ProtectionStrength strength = JudgeProtectionPassword(typed.View());
        tooShort = strength == ProtectionStrength::TooShort;
        const std::string_view words = ProtectionStrengthHint(strength);
        hint = QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
    }
    // A mismatch message takes the place of the strength hint.
    lblProblem_->setText(differ ? Ko("두 비밀번호가 서로 다릅니다.") : hint);
    // With confirm, OK needs a password, a matching retype and a strength other than TooShort;
    // with a single box, a non-empty password is enough.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!empty && !differ && !waiting && !tooShort);
}

QString PasswordDialog::Password() const {
    return txtPassword_->text();
}

void PasswordDialog::done(int result) {
    // OK only counts with the button enabled: Enter in a box would accept
    // otherwise.
    if (result == QDialog::Accepted && !buttons_->button(QDialogButtonBox::Ok)->isEnabled())
        return;
    QDialog::done(result);
}

// Each temporary that holds the password is overwritten: the QString right after conversion, then
// the UTF-8 buffer once its bytes are copied into the SecretText.
SecretText TakeSecret(QString& text) {
    QByteArray utf8 = text.toUtf8();
    WipeQString(text);
    SecretText secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    WipeBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

void WipeQString(QString& text) {
    // Filled first so the characters are overwritten in place before clear lets the string drop
    // them.
    text.fill(QChar(u'\0'));
    text.clear();
}

}  // namespace fav

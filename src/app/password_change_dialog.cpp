/*
 * Implements the account password change dialog. It checks the current password and the new one
 * twice locally, then sends one change request and reacts to the service's answer. cmdChange_Click
 * starts the Change coroutine, and changing_ marks the request under way: it blocks a second start
 * and keeps done from accepting early. On success, the offline copy is rekeyed with the new
 * password, and a message is awaited before the dialog accepts. A no-session answer only clears
 * the status line.
 */
#include "app/password_change_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "app/account_answer.h"
#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/prompts.h"
#include "app/text_box.h"
#include "model/offline_copy.h"
#include "service/account_care.h"
#include "service/account_limits.h"
#include "service/session_state.h"

namespace fav {
namespace {

const char* const kChanged =
    "비밀번호를 바꾸었습니다. 이 PC는 로그인한 채로 있고, 다른 PC는 모두 로그아웃되었습니다. "
    "다른 PC에서는 새 비밀번호로 로그인해 주세요.";

// All three password boxes share the same maximum length and the '*' mask; only their object and
// spoken names differ.
TextBox* PasswordBox(QWidget* parent, const char* objectName, const char* accessibleName) {
    TextBox* box = MakeFormTextBox(parent, kPasswordMaxChars, QLatin1Char('*'));
    box->setObjectName(QLatin1String(objectName));
    box->setAccessibleName(Ko(accessibleName));
    return box;
}

}  // namespace

PasswordChangeDialog::PasswordChangeDialog(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName(QStringLiteral("PasswordChangeDialog"));
    setWindowTitle(Ko("비밀번호 변경"));
    setAccessibleName(Ko("비밀번호 변경"));

    auto* intro = new QLabel(
        Ko("새 비밀번호로 바꾸면 이 PC를 뺀 다른 PC는 모두 로그아웃됩니다. 사이트 비밀번호 "
           "보호의 보호 비밀번호는 바뀌지 않습니다."),
        this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    txtCurrent_ = PasswordBox(this, "txtCurrentPassword", "지금 비밀번호");
    txtNew_ = PasswordBox(this, "txtNewPassword", "새 비밀번호");
    txtNewAgain_ = PasswordBox(this, "txtNewPasswordCheck", "새 비밀번호 확인");
    lblProblem_ = new QLabel(this);
    lblProblem_->setObjectName(QStringLiteral("lblPasswordChangeProblem"));
    lblProblem_->setTextFormat(Qt::PlainText);
    lblProblem_->setWordWrap(true);
    lblProblem_->setAccessibleName(Ko("입력 확인"));
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* change = buttons_->button(QDialogButtonBox::Ok);
    change->setObjectName(QStringLiteral("cmdChange"));
    change->setText(Ko("변경"));
    change->setAccessibleName(Ko("비밀번호 변경"));
    QPushButton* cancel = buttons_->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setText(Ko("취소"));
    cancel->setAccessibleName(Ko("취소"));

    auto* form = new QFormLayout;
    form->addRow(Ko("지금 비밀번호"), txtCurrent_);
    form->addRow(Ko("새 비밀번호"), txtNew_);
    form->addRow(Ko("새 비밀번호 확인"), txtNewAgain_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(lblProblem_);
    layout->addWidget(buttons_);
    setMinimumWidth(380);

    connect(buttons_, &QDialogButtonBox::accepted, this, &PasswordChangeDialog::cmdChange_Click);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Warns while typing as soon as the retyped text stops being a prefix of the new one. With a
    // new password of "abcd", typing "ab" shows nothing and "ax" shows the warning; the full
    // comparison waits for the change button.
    connect(txtNewAgain_, &TextBox::textChanged, this, [this] {
        const bool differ =
            !txtNewAgain_->text().isEmpty() && !txtNew_->text().startsWith(txtNewAgain_->text());
        lblProblem_->setText(differ ? Ko("새 비밀번호가 서로 다릅니다.") : QString());
    });
    txtCurrent_->setFocus();
}

PasswordChangeDialog::~PasswordChangeDialog() {
    // Each box is emptied so the typed passwords do not stay in the widgets once the dialog goes.
    for (TextBox* box : {txtCurrent_, txtNew_, txtNewAgain_})
        box->clear();
}

// The problem is shown twice, in the label and in a message box. The cursor then goes back to the
// box to correct, with its text selected; a null focus leaves the focus where it is.
void PasswordChangeDialog::ShowProblem(const QString& text, TextBox* focus) {
    lblProblem_->setText(text);
    context_.prompts->ShowMessage(this, text, MessageIcon::Exclamation);
    if (focus != nullptr) {
        focus->setFocus();
        focus->SelectWholeText();
    }
}

void PasswordChangeDialog::cmdChange_Click() {
    if (changing_)
        return;  // Enter again while the change is under way
    Detach(Change());
}

Task<void> PasswordChangeDialog::Change() {
    SecretText current = txtCurrent_->Secret();
    SecretText typedNew = txtNew_->Secret();
    const SecretText again = txtNewAgain_->Secret();
    // Each problem returns here, before anything is sent or any state changes.
    switch (CheckPasswordChange(current.View(), typedNew.View(), again.View())) {
        case PasswordChangeProblem::EmptyCurrent:
            ShowProblem(Ko("지금 비밀번호를 입력해 주세요."), txtCurrent_);
            co_return;
        case PasswordChangeProblem::EmptyNew:
            ShowProblem(Ko("새 비밀번호를 입력해 주세요."), txtNew_);
            co_return;
        case PasswordChangeProblem::Mismatch:
            ShowProblem(Ko("새 비밀번호를 정확하게 다시 입력해 주세요."), txtNewAgain_);
            co_return;
        case PasswordChangeProblem::SameAsCurrent:
            ShowProblem(Ko("새 비밀번호가 지금 비밀번호와 같습니다."), txtNew_);
            co_return;
        case PasswordChangeProblem::None:
            break;
    }
    // From here until the answer, the buttons are off and done refuses Accepted.
    changing_ = true;
    buttons_->setEnabled(false);
    lblProblem_->setText(Ko("비밀번호를 바꾸는 중입니다…"));
    // Both passwords reach the URL builder through one shared pair. The new one is cloned because
    // typedNew is still needed for rekeying the offline copy afterwards.
    auto passwords = std::make_shared<const std::pair<SecretText, SecretText>>(std::move(current),
                                                                               typedNew.Clone());
    auto changing =
        AskWithSecretUrl(this, context_.service,
                         [passwords, user = Session().CurrentUserId](const std::string& baseUrl) {
                             return BuildChangePasswordUrl(baseUrl, user, passwords->first.View(),
                                                           passwords->second.View());
                         });
    // Dropped here, so the builder handed to the request is left as the pair's only owner.
    passwords.reset();
    const std::string answer = co_await changing;
    // Reset before the answer is judged, so every way out below leaves the dialog usable again.
    changing_ = false;
    buttons_->setEnabled(true);
    const AccountCareOutcome outcome = ClassifyAccountCareAnswer(answer);
    if (outcome == AccountCareOutcome::NoSession) {
        // The logout that answer starts closes this dialog too.
        lblProblem_->clear();
        co_return;
    }
    if (outcome != AccountCareOutcome::Done) {
        // The text is built from the outcome and the raw answer; only a wrong current password
        // sends the focus back to that box.
        ShowProblem(AccountAnswerProblem(outcome, answer, Ko("비밀번호를 바꾸지")),
                    outcome == AccountCareOutcome::WrongPassword ? txtCurrent_ : nullptr);
        co_return;
    }
    // The local copy opens with the account password: from now on the new
    // one. The names stay as they are, sealed under the id's key.
    if (SessionOfflineCopy())
        SessionOfflineCopy()->Rekey(std::string(typedNew.View()));
    lblProblem_->clear();
    // The dialog accepts only after this message is answered, so it stays open behind the message
    // until then.
    auto told = context_.prompts->Tell(this, Ko(kChanged), MessageIcon::Information);
    co_await told;
    accept();
}

void PasswordChangeDialog::done(int result) {
    // The change under way is awaited, not left behind: Escape gives it up
    // through the request (the answer is then unknown to this PC).
    if (result == QDialog::Accepted && changing_)
        return;
    QDialog::done(result);
}

}  // namespace fav

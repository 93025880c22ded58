/*
 * Deletes the service account after the user types the password again and types the id as a
 * confirmation. The delete button follows ConfirmationChanged, which runs on every edit and around
 * the request. Remove sends the request and sorts the answer: a lost session is left to its
 * logout, a failure is shown, and success makes this PC forget the account. After telling the
 * user, it accepts the dialog and triggers the main window's logout action. While the request
 * runs, removing_ keeps the button off and the dialog from being accepted.
 */
#include "app/account_removal_dialog.h"

#include <QAction>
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
#include "app/window_helpers.h"
#include "app_core/settings.h"
#include "model/offline_copy.h"
#include "service/account_care.h"
#include "service/account_limits.h"
#include "service/session_state.h"

namespace fav {
namespace {

// One text serves both as the visible warning and as the dialog's accessible description.
const char* const kWarning =
    "계정을 삭제하면 이 계정의 모든 분류, 폴더, 사이트와 사이트 비밀번호 보호 설정이 서비스에서 "
    "지워지고 되돌릴 수 없습니다. 이 PC와 다른 PC는 모두 로그아웃됩니다.";

}  // namespace

AccountRemovalDialog::AccountRemovalDialog(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName(QStringLiteral("AccountRemovalDialog"));
    setWindowTitle(Ko("계정 삭제"));
    setAccessibleName(Ko("계정 삭제"));
    setAccessibleDescription(Ko(kWarning));

    auto* warning = new QLabel(Ko(kWarning), this);
    warning->setObjectName(QStringLiteral("lblRemovalWarning"));
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    txtPassword_ = MakeFormTextBox(this, kPasswordMaxChars, QLatin1Char('*'));
    txtPassword_->setObjectName(QStringLiteral("txtRemovalPassword"));
    txtPassword_->setAccessibleName(Ko("비밀번호"));
    txtConfirmId_ = MakeFormTextBox(this, kUserIdMaxChars);
    txtConfirmId_->setObjectName(QStringLiteral("txtConfirmId"));
    // The id comes from the session, typed by this user: shown as it is.
    const QString id = QString::fromStdString(Session().CurrentUserId);
    // The same label is the confirmation box's accessible name and the visible text above it.
    const QString confirmLabel = Ko("확인을 위해 아이디(%1)를 입력해 주세요").arg(id);
    txtConfirmId_->setAccessibleName(confirmLabel);
    lblProblem_ = new QLabel(this);
    lblProblem_->setObjectName(QStringLiteral("lblRemovalProblem"));
    lblProblem_->setTextFormat(Qt::PlainText);
    lblProblem_->setWordWrap(true);
    lblProblem_->setAccessibleName(Ko("입력 확인"));
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* remove = buttons_->button(QDialogButtonBox::Ok);
    remove->setObjectName(QStringLiteral("cmdDelete"));
    remove->setText(Ko("계정 삭제"));
    remove->setAccessibleName(Ko("계정 삭제"));
    QPushButton* cancel = buttons_->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setText(Ko("취소"));
    cancel->setAccessibleName(Ko("취소"));
    // Enter must never delete an account by itself.
    remove->setAutoDefault(false);
    remove->setDefault(false);
    cancel->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(Ko("비밀번호"), txtPassword_);
    auto* confirm = new QLabel(confirmLabel, this);
    confirm->setTextFormat(Qt::PlainText);
    confirm->setWordWrap(true);
    confirm->setBuddy(txtConfirmId_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(warning);
    layout->addLayout(form);
    layout->addWidget(confirm);
    layout->addWidget(txtConfirmId_);
    layout->addWidget(lblProblem_);
    layout->addWidget(buttons_);
    setMinimumWidth(400);

    // Accepted goes to cmdDelete_Click rather than accept(), so the dialog stays open while the
    // service is asked.
    connect(buttons_, &QDialogButtonBox::accepted, this, &AccountRemovalDialog::cmdDelete_Click);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(txtPassword_, &TextBox::textChanged, this, &AccountRemovalDialog::ConfirmationChanged);
    connect(txtConfirmId_, &TextBox::textChanged, this, &AccountRemovalDialog::ConfirmationChanged);
    // Both boxes start empty, so the button starts off.
    ConfirmationChanged();
    txtPassword_->setFocus();
}

// Clears the password box as the dialog goes.
AccountRemovalDialog::~AccountRemovalDialog() {
    txtPassword_->clear();
}

void AccountRemovalDialog::ConfirmationChanged() {
    const bool confirmed =
        ConfirmsAccountRemoval(txtConfirmId_->Text().toStdString(), Session().CurrentUserId);
    // The button is on only when no removal runs, the typed id confirms the session's id, and a
    // password is given.
    buttons_->button(QDialogButtonBox::Ok)
        ->setEnabled(!removing_ && confirmed && !txtPassword_->text().isEmpty());
}

void AccountRemovalDialog::cmdDelete_Click() {
    // This refuses a second request while one runs, and an accepted signal while the button is
    // off.
    if (removing_ || !buttons_->button(QDialogButtonBox::Ok)->isEnabled())
        return;
    Detach(Remove());
}

Task<void> AccountRemovalDialog::Remove() {
    // The id is copied before any await, so every later step uses the account the request was made
    // for.
    const std::string user = Session().CurrentUserId;
    // Set before refreshing, so the button goes off at once and done() refuses an accept until the
    // answer arrives.
    removing_ = true;
    ConfirmationChanged();
    lblProblem_->setText(Ko("계정을 삭제하는 중입니다…"));
    // The password lives in a shared const copy held by the URL builder. The reset below drops
    // this frame's reference before the await.
    auto password = std::make_shared<const SecretText>(txtPassword_->Secret());
    auto removing =
        AskWithSecretUrl(this, context_.service, [password, user](const std::string& baseUrl) {
            return BuildDeleteAccountUrl(baseUrl, user, password->View());
        });
    password.reset();
    const std::string answer = co_await removing;
    // With the answer in, the button follows the boxes again, so the user can retry after a
    // failure.
    removing_ = false;
    ConfirmationChanged();
    const AccountCareOutcome outcome = ClassifyAccountCareAnswer(answer);
    if (outcome == AccountCareOutcome::NoSession) {
        lblProblem_->clear();
        co_return;  // the logout that answer starts closes this dialog
    }
    if (outcome != AccountCareOutcome::Done) {
        // A problem is shown both in the label and in a message box. The password is then selected
        // so it can be typed again.
        const QString problem = AccountAnswerProblem(outcome, answer, Ko("계정을 삭제하지"));
        lblProblem_->setText(problem);
        context_.prompts->ShowMessage(this, problem, MessageIcon::Exclamation);
        txtPassword_->setFocus();
        txtPassword_->SelectWholeText();
        co_return;
    }
    // Before anything else: a logout may come at any moment now that the
    // account is gone, and closes this dialog with whatever it awaits.
    ForgetAccount(user);
    lblProblem_->clear();
    auto told = context_.prompts->Tell(this, Ko("계정을 삭제했습니다. 로그아웃합니다."),
                                       MessageIcon::Information);
    co_await told;
    // The main window's own logout: its windows close, the login form comes.
    QWidget* main = FindMainWindow();
    auto* logout =
        main != nullptr ? main->findChild<QAction*>(QStringLiteral("mnuLogout")) : nullptr;
    // removing_ is false by now, so done() lets the accept through.
    accept();
    if (logout != nullptr)
        logout->trigger();
}

void AccountRemovalDialog::ForgetAccount(const std::string& user) {
    // The session's local copy is dropped before its file is removed. A failed removal is only
    // logged.
    SessionOfflineCopy().reset();
    if (const std::string failed = RemoveCopyFile(OfflineCopyFileOf(context_, user));
        !failed.empty())
        qWarning("favorite: the removed account's local copy not removed: %s", failed.c_str());
    // The remembered id is cleared, and the settings saved, only when it belongs to the removed
    // account.
    if (Settings().SavedId == user) {
        Settings().SavedId.clear();
        SaveSettingsOrLog(context_);
    }
}

void AccountRemovalDialog::done(int result) {
    // Only accepting is held back while removing. Cancel and Escape still close the dialog.
    if (result == QDialog::Accepted && removing_)
        return;
    QDialog::done(result);
}

}  // namespace fav

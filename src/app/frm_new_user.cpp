/*
 * Builds the registration dialog: three text boxes for the id, the password and its repeat, labels
 * painted beside them, and register and cancel buttons. imgOK_Click checks the typed input
 * locally. When the input passes, it starts Register as a detached coroutine with the normalized
 * id. Register sends the add-user request, keeps a pointer to it so reject can abandon it, and
 * sorts the answer into registered, unreachable, not the service, or refused. On success the id
 * and password are kept for the caller and the dialog is accepted once the notice is dismissed;
 * any other outcome shows a message and turns the register button back on, so the button's enabled
 * state is what stops a second request.
 */
#include "app/frm_new_user.h"

#include <QPainter>
#include <exception>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app/text_box.h"
#include "app_core/login_rules.h"
#include "service/account_limits.h"
#include "service/http_get.h"

namespace fav {
namespace {

constexpr const char* kRegisteredMessage =
    "회원 가입이 완료되었습니다. 아이디 \"%1\"(으)로 로그인해 주세요.";

// The grid of rows shares kRowLabels between the painted labels and the boxes' accessible names,
// so a label and its box stay matched by index.
constexpr int kLabelLeft = 24;
constexpr int kBoxLeft = 130;
constexpr int kBoxWidth = 180;
constexpr int kFirstRowTop = 62;
constexpr int kRowStep = 42;
constexpr const char* kRowLabels[] = {"아이디", "비밀번호", "비밀번호 확인"};

}  // namespace

frmNewUser::frmNewUser(AppContext& context, QWidget* parent)
    : SkinnedDialog(Ko("사용자 등록"), QSize(340, 260), parent), context_(context) {
    setObjectName(QStringLiteral("frmNewUser"));
    imgClose_ = AddTitleButton(TitleGlyph::Close, 0);
    imgMin_ = AddTitleButton(TitleGlyph::Minimize, 1);

    txtID_ = MakeFormTextBox(this, kUserIdMaxChars);
    txtPwd_ = MakeFormTextBox(this, kPasswordMaxChars, QLatin1Char('*'));
    txtPwdCheck_ = MakeFormTextBox(this, kPasswordMaxChars, QLatin1Char('*'));
    imgClose_->setObjectName(QStringLiteral("imgClose"));
    imgMin_->setObjectName(QStringLiteral("imgMin"));
    txtID_->setObjectName(QStringLiteral("txtID"));
    txtPwd_->setObjectName(QStringLiteral("txtPwd"));
    txtPwdCheck_->setObjectName(QStringLiteral("txtPwdCheck"));
    // The labels are painted with the background, so the boxes carry their
    // names themselves.
    txtID_->setAccessibleName(Ko(kRowLabels[0]));
    txtPwd_->setAccessibleName(Ko(kRowLabels[1]));
    txtPwdCheck_->setAccessibleName(Ko(kRowLabels[2]));
    // Rows step down by kRowStep: the id box at y 62, the password box at 104 and the repeat box
    // at 146, the same tops paintEvent uses for the labels.
    int top = kFirstRowTop;
    for (TextBox* box : {txtID_, txtPwd_, txtPwdCheck_}) {
        box->move(kBoxLeft, top);
        box->SetWidth(kBoxWidth);
        top += kRowStep;
    }

    imgOK_ = new ImageButton(CaptionButtonPictures(Ko("등록"), 96, 32, ButtonStyle::Primary), this);
    imgCancel_ = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK_->setObjectName(QStringLiteral("imgOK"));
    imgCancel_->setObjectName(QStringLiteral("imgCancel"));
    imgOK_->setAccessibleName(Ko("등록"));
    imgCancel_->setAccessibleName(Ko("취소"));
    // The two buttons are centred on the form with 12 pixels between them, both 22 pixels above
    // its bottom edge.
    imgOK_->move(width() / 2 - imgOK_->width() - 6, height() - imgOK_->height() - 22);
    imgCancel_->move(width() / 2 + 6, height() - imgCancel_->height() - 22);

    setTabOrder(txtID_, txtPwd_);
    setTabOrder(txtPwd_, txtPwdCheck_);

    // Cancelling stays possible while the registration request runs.
    LetAbandonRequest(imgCancel_);
    LetAbandonRequest(imgClose_);

    connect(imgOK_, &ImageButton::clicked, this, &frmNewUser::imgOK_Click);
    // Both cancel and the title bar's close button go through reject, which also abandons a
    // running request.
    connect(imgCancel_, &ImageButton::clicked, this, &frmNewUser::reject);
    connect(imgClose_, &ImageButton::clicked, this, &frmNewUser::reject);
    connect(imgMin_, &ImageButton::clicked, this, &frmNewUser::showMinimized);
    // Enter moves from the id box to the password box, then to the repeat box, and from the last
    // box it submits.
    connect(txtID_, &TextBox::EnterPress, this, [this] { txtPwd_->setFocus(); });
    connect(txtPwd_, &TextBox::EnterPress, this, [this] { txtPwdCheck_->setFocus(); });
    connect(txtPwdCheck_, &TextBox::EnterPress, this, &frmNewUser::imgOK_Click);
    txtID_->setFocus();
}

// A registration still under way is abandoned before the dialog closes; registration_ is a
// QPointer, so a request object already destroyed reads as null and is skipped.
void frmNewUser::reject() {
    if (registration_)
        registration_->Abandon();
    SkinnedDialog::reject();
}

void frmNewUser::paintEvent(QPaintEvent* event) {
    SkinnedDialog::paintEvent(event);
    // The form's labels belong to its background picture.
    QPainter painter(this);
    painter.setPen(skin::kText);
    painter.setFont(SkinFont(10, true));
    int top = kFirstRowTop;
    for (const char* label : kRowLabels) {
        // Each label runs from kLabelLeft to 8 pixels short of the boxes (130 - 24 - 8 = 98 wide),
        // is as tall as a box and is centred vertically to line up with the box's text.
        painter.drawText(QRect(kLabelLeft, top, kBoxLeft - kLabelLeft - 8, txtID_->height()),
                         Qt::AlignVCenter | Qt::AlignLeft, Ko(label));
        top += kRowStep;
    }
}

void frmNewUser::imgOK_Click() {
    if (!imgOK_->isEnabled())
        return;  // Enter in the last box while a registration is under way
    // The button is disabled before any check, so a second Enter returns early above; every branch
    // that stops short turns it back on at the end.
    imgOK_->setEnabled(false);
    Prompts& prompts = *context_.prompts;
    const std::string typedId = txtID_->Text().toStdString();
    SecretText password = txtPwd_->Secret();
    const SecretText again = txtPwdCheck_->Secret();
    // Each rejected input shows a message and puts the focus in the box to correct.
    switch (CheckRegistrationInput(typedId, password.View(), again.View())) {
        case RegistrationInputProblem::EmptyId:
            prompts.ShowMessage(this, Ko("아이디를 입력해주세요"), MessageIcon::Information);
            txtID_->setFocus();
            break;
        case RegistrationInputProblem::EmptyPassword:
            prompts.ShowMessage(this, Ko("패스워드를 입력해주세요"), MessageIcon::Information);
            txtPwd_->setFocus();
            break;
        case RegistrationInputProblem::PasswordMismatch:
            prompts.ShowMessage(this, Ko("패스워드를 정확하게 다시 입력해주세요"),
                                MessageIcon::Information);
            txtPwdCheck_->setFocus();
            break;
        case RegistrationInputProblem::None:
            // The button stays disabled here, because Register itself turns it back on after any
            // outcome other than success.
            Detach(Register(NormalizeUserId(typedId), std::move(password)));
            return;
    }
    imgOK_->setEnabled(true);
}

Task<void> frmNewUser::Register(std::string id, SecretText password) {
    Prompts& prompts = *context_.prompts;
    // The job's copies of the request share the one password.
    auto typed = std::make_shared<const SecretText>(std::move(password));
    // The request's URL is made by the callback from a base address that AskWithSecretUrl
    // supplies, not built here from the service directly.
    auto registering =
        AskWithSecretUrl(this, context_.service, [id, typed](const std::string& baseUrl) {
            return BuildAddUserUrl(baseUrl, id, typed->View());
        });
    // This drops only the coroutine's own reference; the callback's copy keeps the password alive
    // for as long as the request holds the callback.
    typed.reset();
    // The form's cancel gives the request up and closes the form.
    registration_ = registering.request();
    // The coroutine waits here for the answer, and a reject during the wait abandons the request
    // through registration_.
    const std::string answer = co_await registering;
    switch (ClassifyRegistrationAnswer(answer)) {
        case RegistrationOutcome::Registered: {
            registeredId_ = QString::fromStdString(id);
            // The password is read back from the box as plain text, for the login form to fill in
            // after acceptance.
            registeredPassword_ = txtPwd_->Text();
            // The form closing alone would leave the user guessing whether
            // the account exists.
            auto told = prompts.Tell(this, Ko(kRegisteredMessage).arg(registeredId_),
                                     MessageIcon::Information);
            // accept() runs only after the user dismisses the notice.
            co_await told;
            accept();
            co_return;
        }
        case RegistrationOutcome::NoConnection:
            // The message is built from the service's last recorded failure.
            prompts.ShowMessage(this, Ko(NoAnswerMessage(context_.service.LastFailure())),
                                MessageIcon::Error);
            break;
        case RegistrationOutcome::NotTheService:
            prompts.ShowMessage(this, Ko(kNotTheServiceMessage), MessageIcon::Error);
            break;
        case RegistrationOutcome::Refused:
            // A refusal that carries a retry-later hint says when to try again; any other refusal
            // gets the general failure message.
            if (const auto retry = RetryLaterOf(answer)) {
                prompts.ShowMessage(this, QString::fromStdString(RetryLaterMessage(*retry)),
                                    MessageIcon::Error);
                break;
            }
            prompts.ShowMessage(this, Ko("사용자 등록 실패. 이미 존재하는 아이디일 수 있습니다."),
                                MessageIcon::Error);
            break;
    }
    // Every outcome except success reaches this line, so the user can correct the input and try
    // again.
    imgOK_->setEnabled(true);
}

}  // namespace fav

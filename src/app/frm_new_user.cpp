#include "app/frm_new_user.h"

#include <QPainter>
#include <exception>

#include "app/app_context.h"
#include "app/blocking_fetch.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/login_rules.h"
#include "app/prompts.h"
#include "app/text_box.h"
#include "service/account_limits.h"
#include "service/http_get.h"

namespace fav {
namespace {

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
    imgClose = AddTitleButton(TitleGlyph::Close, 0);
    imgMin = AddTitleButton(TitleGlyph::Minimize, 1);

    txtID = MakeFormTextBox(this, kUserIdMaxChars);
    txtPwd = MakeFormTextBox(this, kPasswordMaxChars, QLatin1Char('*'));
    txtPwdCheck = MakeFormTextBox(this, kPasswordMaxChars, QLatin1Char('*'));
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgMin->setObjectName(QStringLiteral("imgMin"));
    txtID->setObjectName(QStringLiteral("txtID"));
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwdCheck->setObjectName(QStringLiteral("txtPwdCheck"));
    // The labels are painted with the background, so the boxes carry their
    // names themselves.
    txtID->setAccessibleName(Ko(kRowLabels[0]));
    txtPwd->setAccessibleName(Ko(kRowLabels[1]));
    txtPwdCheck->setAccessibleName(Ko(kRowLabels[2]));
    int top = kFirstRowTop;
    for (TextBox* box : {txtID, txtPwd, txtPwdCheck}) {
        box->move(kBoxLeft, top);
        box->SetWidth(kBoxWidth);
        top += kRowStep;
    }

    imgOK = new ImageButton(CaptionButtonPictures(Ko("등록"), 96, 32, ButtonStyle::Primary), this);
    imgCancel = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK->setObjectName(QStringLiteral("imgOK"));
    imgCancel->setObjectName(QStringLiteral("imgCancel"));
    imgOK->setAccessibleName(Ko("등록"));
    imgCancel->setAccessibleName(Ko("취소"));
    imgOK->move(width() / 2 - imgOK->width() - 6, height() - imgOK->height() - 22);
    imgCancel->move(width() / 2 + 6, height() - imgCancel->height() - 22);

    setTabOrder(txtID, txtPwd);
    setTabOrder(txtPwd, txtPwdCheck);

    // Cancelling stays possible while the registration request runs.
    LetAbandonRequest(imgCancel);
    LetAbandonRequest(imgClose);

    connect(imgOK, &ImageButton::clicked, this, &frmNewUser::imgOK_Click);
    connect(imgCancel, &ImageButton::clicked, this, &frmNewUser::reject);
    connect(imgClose, &ImageButton::clicked, this, &frmNewUser::reject);
    connect(imgMin, &ImageButton::clicked, this, &frmNewUser::showMinimized);
    connect(txtID, &TextBox::EnterPress, this, [this] { txtPwd->setFocus(); });
    connect(txtPwd, &TextBox::EnterPress, this, [this] { txtPwdCheck->setFocus(); });
    connect(txtPwdCheck, &TextBox::EnterPress, this, &frmNewUser::imgOK_Click);
    txtID->setFocus();
}

void frmNewUser::reject() {
    if (requestUnderWay_)
        requestAbandoned_ = true;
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
        painter.drawText(QRect(kLabelLeft, top, kBoxLeft - kLabelLeft - 8, txtID->height()),
                         Qt::AlignVCenter | Qt::AlignLeft, Ko(label));
        top += kRowStep;
    }
}

void frmNewUser::imgOK_Click() {
    if (!imgOK->isEnabled())
        return;  // Enter in the last box while a registration is under way
    imgOK->setEnabled(false);
    Prompts& prompts = *context_.prompts;
    const std::string typedId = txtID->Text().toStdString();
    const std::string password = txtPwd->Text().toStdString();
    switch (CheckRegistrationInput(typedId, password, txtPwdCheck->Text().toStdString())) {
        case RegistrationInputProblem::EmptyId:
            prompts.ShowMessage(this, Ko("아이디를 입력해주세요"), MessageIcon::Information);
            txtID->setFocus();
            break;
        case RegistrationInputProblem::EmptyPassword:
            prompts.ShowMessage(this, Ko("패스워드를 입력해주세요"), MessageIcon::Information);
            txtPwd->setFocus();
            break;
        case RegistrationInputProblem::PasswordMismatch:
            prompts.ShowMessage(this, Ko("패스워드를 정확하게 다시 입력해주세요"),
                                MessageIcon::Information);
            txtPwdCheck->setFocus();
            break;
        case RegistrationInputProblem::None: {
            const std::string id = NormalizeUserId(typedId);
            std::string answer;
            requestUnderWay_ = true;
            try {
                answer =
                    context_.service.Get(BuildAddUserUrl(context_.service.BaseUrl(), id, password));
            } catch (const std::exception& error) {
                // Reported below as a failed registration.
                qWarning("favorite: registration request not sent: %s", error.what());
                answer = kHttpError;
            }
            requestUnderWay_ = false;
            if (requestAbandoned_) {
                // Cancelled while the request ran; the form is closed already.
                requestAbandoned_ = false;
                break;
            }
            switch (ClassifyRegistrationAnswer(answer)) {
                case RegistrationOutcome::Registered:
                    registeredId_ = QString::fromStdString(id);
                    registeredPassword_ = txtPwd->Text();
                    accept();
                    return;
                case RegistrationOutcome::NoConnection:
                    prompts.ShowMessage(this, Ko(kNoConnectionMessage), MessageIcon::Error);
                    break;
                case RegistrationOutcome::Refused:
                    prompts.ShowMessage(this,
                                        Ko("사용자 등록 실패. 이미 존재하는 아이디일 수 있습니다."),
                                        MessageIcon::Error);
                    break;
            }
            break;
        }
    }
    imgOK->setEnabled(true);
}

}  // namespace fav

#include "app/frm_login.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <exception>

#include "app/app_context.h"
#include "app/blocking_fetch.h"
#include "app/form_controls.h"
#include "app/frm_new_user.h"
#include "app/image_button.h"
#include "app/login_rules.h"
#include "app/prompts.h"
#include "app/settings.h"
#include "app/text_box.h"
#include "app/window_helpers.h"
#include "service/account_limits.h"
#include "service/http_get.h"
#include "service/session_state.h"

namespace fav {
namespace {

QPixmap BannerPicture(int width, int height) {
    QPixmap picture(width, height);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(0x3E, 0x7B, 0xC9));
    sky.setColorAt(1, QColor(0x7F, 0xB6, 0xE8));
    painter.fillRect(picture.rect(), sky);
    const QPolygonF star = StarPolygon(QPointF(46, height / 2.0), 26);
    painter.setBrush(skin::kAccent);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawPolygon(star);
    painter.setPen(Qt::white);
    painter.setFont(SkinFont(20, true));
    painter.drawText(QRect(84, 0, width - 90, height), Qt::AlignVCenter | Qt::AlignLeft,
                     Ko("즐겨찾기"));
    return picture;
}

}  // namespace

frmLogin::frmLogin(AppContext& context, QWidget* parent)
    : SkinnedDialog(Ko("즐겨찾기 로그인"), QSize(360, 400), parent), context_(context) {
    setObjectName(QStringLiteral("frmLogin"));
    BuildControls();
    // Form_Load: the login form stays above other windows.
    SetTopmost(this);
}

void frmLogin::BuildControls() {
    imgExit = AddTitleButton(TitleGlyph::Close, 0);
    imgMin = AddTitleButton(TitleGlyph::Minimize, 1);

    imgExit->setObjectName(QStringLiteral("imgExit"));
    imgMin->setObjectName(QStringLiteral("imgMin"));

    Banner = new QLabel(this);
    Banner->setObjectName(QStringLiteral("Banner"));
    Banner->setPixmap(BannerPicture(320, 86));
    Banner->setAccessibleName(Ko("즐겨찾기 배너"));

    // The slogan, three labels side by side.
    auto* slogan = new QHBoxLayout;
    slogan->setSpacing(0);
    slogan->addStretch();
    auto* sloganStart = new QLabel(Ko("지금부터 인터넷은 "), this);
    auto* sloganName = new QLabel(Ko("즐겨찾기"), this);
    auto* sloganEnd = new QLabel(Ko("로 시작 합니다."), this);
    sloganName->setFont(SkinFont(11, true));
    QPalette accent = sloganName->palette();
    accent.setColor(QPalette::WindowText, skin::kAccent.darker(115));
    sloganName->setPalette(accent);
    for (QLabel* label : {sloganStart, sloganName, sloganEnd})
        slogan->addWidget(label);
    slogan->addStretch();

    txtID = MakeFormTextBox(this, kUserIdMaxChars);
    txtPwd = MakeFormTextBox(this, kPasswordMaxChars, QLatin1Char('*'));
    chkSaveID = new QCheckBox(Ko("아이디 저장"), this);
    lblLoading = new QLabel(Ko("로그인중..."), this);
    lblLoading->setFont(SkinFont(10, true));
    lblLoading->hide();

    txtID->setObjectName(QStringLiteral("txtID"));
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    chkSaveID->setObjectName(QStringLiteral("chkSaveID"));
    lblLoading->setObjectName(QStringLiteral("lblLoading"));
    auto* idLabel = new QLabel(Ko("아이디"), this);
    auto* passwordLabel = new QLabel(Ko("비밀번호"), this);
    idLabel->setBuddy(txtID);
    passwordLabel->setBuddy(txtPwd);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->addWidget(idLabel, 0, 0);
    fields->addWidget(txtID, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(txtPwd, 1, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(chkSaveID);
    options->addStretch();
    options->addWidget(lblLoading);
    fields->addLayout(options, 2, 1);

    imgOK =
        new ImageButton(CaptionButtonPictures(Ko("로그인"), 96, 32, ButtonStyle::Primary), this);
    imgNewUser = new ImageButton(CaptionButtonPictures(Ko("회원가입"), 96, 32), this);
    imgCancel = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK->setObjectName(QStringLiteral("imgOK"));
    imgNewUser->setObjectName(QStringLiteral("imgNewUser"));
    imgCancel->setObjectName(QStringLiteral("imgCancel"));
    imgOK->setAccessibleName(Ko("로그인"));
    imgNewUser->setAccessibleName(Ko("회원가입"));
    imgCancel->setAccessibleName(Ko("취소"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(imgOK);
    buttons->addWidget(imgNewUser);
    buttons->addWidget(imgCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 18);
    layout->setSpacing(10);
    layout->addWidget(Banner, 0, Qt::AlignHCenter);
    layout->addLayout(slogan);
    layout->addSpacing(6);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);

    setTabOrder(txtID, txtPwd);
    setTabOrder(txtPwd, chkSaveID);

    // Cancelling stays possible while a login request runs.
    LetAbandonRequest(imgCancel);
    LetAbandonRequest(imgExit);

    connect(imgOK, &ImageButton::clicked, this, &frmLogin::imgOK_Click);
    connect(imgNewUser, &ImageButton::clicked, this, &frmLogin::imgNewUser_Click);
    connect(imgCancel, &ImageButton::clicked, this, &frmLogin::reject);
    connect(imgExit, &ImageButton::clicked, this, &frmLogin::reject);
    connect(imgMin, &ImageButton::clicked, this, &frmLogin::showMinimized);
    connect(txtID, &TextBox::EnterPress, this, [this] { txtPwd->setFocus(); });
    connect(txtPwd, &TextBox::EnterPress, this, &frmLogin::imgOK_Click);
}

bool frmLogin::event(QEvent* event) {
    const bool handled = SkinnedDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return handled;
}

void frmLogin::Form_Activate() {
    if (!activated_ && !Settings().SavedId.empty()) {
        txtID->SetText(QString::fromStdString(Settings().SavedId));
        chkSaveID->setChecked(true);
    }
    if (txtID->Text().isEmpty())
        txtID->setFocus();
    else
        txtPwd->setFocus();
    activated_ = true;
}

void frmLogin::imgOK_Click() {
    if (!imgOK->isEnabled())
        return;  // Enter in the password box while a login is under way
    Prompts& prompts = *context_.prompts;
    const std::string id = NormalizeUserId(txtID->Text().toStdString());
    const std::string password = txtPwd->Text().toStdString();
    switch (CheckLoginInput(id, password)) {
        case LoginInputProblem::EmptyId:
            prompts.ShowMessage(this, Ko("아이디를 입력하세요"), MessageIcon::Information);
            txtID->setFocus();
            return;
        case LoginInputProblem::EmptyPassword:
            prompts.ShowMessage(this, Ko("패스워드를 입력하세요"), MessageIcon::Information);
            txtPwd->setFocus();
            return;
        case LoginInputProblem::None:
            break;
    }

    // The label shows while the request runs: the service's fetch keeps the
    // window painting, and leaves only the cancel controls usable.
    imgOK->setEnabled(false);
    lblLoading->show();

    // The id is remembered or forgotten before the answer, whatever it is.
    const SavedIdUpdate savedId = DecideSavedId(chkSaveID->isChecked(), Settings().SavedId, id);
    if (savedId.write) {
        Settings().SavedId = savedId.savedId;
        SaveSettingsOrLog(context_);
    }

    std::string answer;
    loginUnderWay_ = true;
    try {
        answer = context_.service.Get(BuildLoginCheckUrl(context_.service.BaseUrl(), id, password));
    } catch (const std::exception& error) {
        // The request could not be built (cipher or encoding); the user sees
        // a failed login instead of a form that silently does nothing.
        qWarning("favorite: login request not sent: %s", error.what());
        answer = kHttpError;
    }
    loginUnderWay_ = false;
    if (loginAbandoned_) {
        // The user cancelled while the request ran and the form is closed: a
        // late answer must not log in behind their back.
        loginAbandoned_ = false;
        lblLoading->hide();
        imgOK->setEnabled(true);
        return;
    }

    switch (ClassifyLoginAnswer(answer)) {
        case LoginOutcome::LoggedIn:
            Session().CurrentUserId = id;
            Session().IsLoggedIn = true;
            Unload(QDialog::Accepted);
            return;
        case LoginOutcome::NoSuchId:
            lblLoading->hide();
            prompts.ShowMessage(this, Ko("입력하신 아이디는 존재하지 않습니다"),
                                MessageIcon::Exclamation);
            txtID->setFocus();
            break;
        case LoginOutcome::WrongPassword:
            lblLoading->hide();
            prompts.ShowMessage(this, Ko("입력하신 패스워드는 올바르지 않습니다"),
                                MessageIcon::Exclamation);
            txtPwd->setFocus();
            txtPwd->SelectWholeText();
            break;
        case LoginOutcome::NoConnection:
            lblLoading->hide();
            prompts.ShowMessage(this, Ko(kNoConnectionMessage), MessageIcon::Error);
            break;
        case LoginOutcome::Failed:
            lblLoading->hide();
            prompts.ShowMessage(this, Ko("로그인을 실패 하였습니다"), MessageIcon::Error);
            break;
    }
    imgOK->setEnabled(true);
}

void frmLogin::imgNewUser_Click() {
    imgNewUser->setEnabled(false);
    frmNewUser registration(context_);
    if (ShowModalDialog(registration, this) == QDialog::Accepted) {
        txtID->SetText(registration.RegisteredId());
        txtPwd->SetText(registration.RegisteredPassword());
    }
    imgNewUser->setEnabled(true);
}

void frmLogin::reject() {
    if (loginUnderWay_)
        loginAbandoned_ = true;
    Unload(QDialog::Rejected);
}

void frmLogin::Unload(int result) {
    activated_ = false;  // Form_QueryUnload
    done(result);
}

}  // namespace fav

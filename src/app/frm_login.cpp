#include "app/frm_login.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/frm_new_user.h"
#include "app/image_button.h"
#include "app/lists_ahead.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app/service_address_box.h"
#include "app/text_box.h"
#include "app/window_helpers.h"
#include "app_core/login_rules.h"
#include "app_core/settings.h"
#include "model/offline_copy.h"
#include "model/offline_lists.h"
#include "service/account_limits.h"
#include "service/http_get.h"
#include "service/session_state.h"
#include "service/wipe_text.h"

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

// A secret a coroutine holds across its waits: wiped however its frame ends.
struct WipedText {
    std::string text;
    WipedText() = default;
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { WipeText(text); }
};

}  // namespace

frmLogin::frmLogin(AppContext& context, QWidget* parent)
    : SkinnedDialog(Ko("즐겨찾기 로그인"), QSize(360, 400), parent), context_(context) {
    setObjectName(QStringLiteral("frmLogin"));
    BuildControls();
    // Form_Load: the login form stays above other windows.
    SetTopmost(this);
}

frmLogin::~frmLogin() = default;

std::unique_ptr<ListsAhead> frmLogin::TakeListsAhead() {
    std::unique_ptr<ListsAhead> ahead = std::move(ahead_);
    if (ahead && Session().IsLoggedIn && ahead->UserId() == Session().CurrentUserId)
        return ahead;
    return nullptr;
}

void frmLogin::BuildControls() {
    imgExit_ = AddTitleButton(TitleGlyph::Close, 0);
    imgMin_ = AddTitleButton(TitleGlyph::Minimize, 1);

    imgExit_->setObjectName(QStringLiteral("imgExit"));
    imgMin_->setObjectName(QStringLiteral("imgMin"));

    Banner_ = new QLabel(this);
    Banner_->setObjectName(QStringLiteral("Banner"));
    Banner_->setPixmap(BannerPicture(320, 86));
    Banner_->setAccessibleName(Ko("즐겨찾기 배너"));

    // The slogan, three labels side by side.
    slogan_ = new QWidget(this);
    auto* slogan = new QHBoxLayout(slogan_);
    slogan->setContentsMargins(0, 0, 0, 0);
    slogan->setSpacing(0);
    slogan->addStretch();
    auto* sloganStart = new QLabel(Ko("지금부터 인터넷은 "), slogan_);
    auto* sloganName = new QLabel(Ko("즐겨찾기"), slogan_);
    auto* sloganEnd = new QLabel(Ko("로 시작 합니다."), slogan_);
    sloganName->setFont(SkinFont(11, true));
    QPalette accent = sloganName->palette();
    accent.setColor(QPalette::WindowText, skin::kAccent.darker(115));
    sloganName->setPalette(accent);
    for (QLabel* label : {sloganStart, sloganName, sloganEnd})
        slogan->addWidget(label);
    slogan->addStretch();

    lblReason_ = new QLabel(this);
    lblReason_->setObjectName(QStringLiteral("lblReason"));
    // The service's or the program's words, never markup.
    lblReason_->setTextFormat(Qt::PlainText);
    lblReason_->setWordWrap(true);
    lblReason_->setFont(SkinFont(10, true));
    lblReason_->setFocusPolicy(Qt::NoFocus);
    // Named while empty too: a screen reader may reach it before any reason.
    lblReason_->setAccessibleName(Ko("로그인 안내"));
    lblReason_->hide();

    txtID_ = MakeFormTextBox(this, kUserIdMaxChars);
    txtPwd_ = MakeFormTextBox(this, kPasswordMaxChars, QLatin1Char('*'));
    chkSaveID_ = new QCheckBox(Ko("아이디 저장"), this);
    lblLoading_ = new QLabel(Ko("로그인중..."), this);
    lblLoading_->setFont(SkinFont(10, true));
    lblLoading_->hide();

    txtID_->setObjectName(QStringLiteral("txtID"));
    txtPwd_->setObjectName(QStringLiteral("txtPwd"));
    chkSaveID_->setObjectName(QStringLiteral("chkSaveID"));
    lblLoading_->setObjectName(QStringLiteral("lblLoading"));
    auto* idLabel = new QLabel(Ko("아이디"), this);
    auto* passwordLabel = new QLabel(Ko("비밀번호"), this);
    idLabel->setBuddy(txtID_);
    passwordLabel->setBuddy(txtPwd_);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->addWidget(idLabel, 0, 0);
    fields->addWidget(txtID_, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(txtPwd_, 1, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(chkSaveID_);
    options->addStretch();
    options->addWidget(lblLoading_);
    fields->addLayout(options, 2, 1);

    imgOK_ =
        new ImageButton(CaptionButtonPictures(Ko("로그인"), 96, 32, ButtonStyle::Primary), this);
    imgNewUser_ = new ImageButton(CaptionButtonPictures(Ko("회원가입"), 96, 32), this);
    imgCancel_ = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK_->setObjectName(QStringLiteral("imgOK"));
    imgNewUser_->setObjectName(QStringLiteral("imgNewUser"));
    imgCancel_->setObjectName(QStringLiteral("imgCancel"));
    imgOK_->setAccessibleName(Ko("로그인"));
    imgNewUser_->setAccessibleName(Ko("회원가입"));
    imgCancel_->setAccessibleName(Ko("취소"));
    imgOffline_ =
        new ImageButton(CaptionButtonPictures(Ko("저장된 목록 보기 (오프라인)"), 300, 30), this);
    imgOffline_->setObjectName(QStringLiteral("imgOffline"));
    imgOffline_->setAccessibleName(Ko("저장된 목록 보기 (오프라인)"));
    imgOffline_->setToolTip(
        Ko("서비스 없이, 이 컴퓨터에 저장된 마지막 목록을 입력한 비밀번호로 엽니다 (읽기 전용)"));
    imgOffline_->hide();
    connect(imgOffline_, &ImageButton::clicked, this, &frmLogin::imgOffline_Click);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(imgOK_);
    buttons->addWidget(imgNewUser_);
    buttons->addWidget(imgCancel_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 18);
    layout->setSpacing(10);
    layout->addWidget(Banner_, 0, Qt::AlignHCenter);
    layout->addWidget(slogan_);
    layout->addWidget(lblReason_);
    layout->addSpacing(6);
    layout->addLayout(fields);
    layout->addWidget(imgOffline_, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addLayout(buttons);

    setTabOrder(txtID_, txtPwd_);
    setTabOrder(txtPwd_, chkSaveID_);
    // Enter on the check box logs in, as in the boxes above it; Space
    // ticks it.
    chkSaveID_->installEventFilter(this);

    // Cancelling stays possible while a login request runs.
    LetAbandonRequest(imgCancel_);
    LetAbandonRequest(imgExit_);

    connect(imgOK_, &ImageButton::clicked, this, &frmLogin::imgOK_Click);
    connect(imgNewUser_, &ImageButton::clicked, this, &frmLogin::imgNewUser_Click);
    connect(imgCancel_, &ImageButton::clicked, this, &frmLogin::reject);
    connect(imgExit_, &ImageButton::clicked, this, &frmLogin::reject);
    connect(imgMin_, &ImageButton::clicked, this, &frmLogin::showMinimized);
    connect(txtID_, &TextBox::EnterPress, this, [this] { txtPwd_->setFocus(); });
    connect(txtPwd_, &TextBox::EnterPress, this, &frmLogin::imgOK_Click);
}

void frmLogin::ShowReason(const QString& text) {
    lblReason_->setText(text);
    // Read first by a screen reader: the form's description as well.
    lblReason_->setAccessibleName(text.isEmpty() ? Ko("로그인 안내") : text);
    setAccessibleDescription(text);
    lblReason_->setVisible(!text.isEmpty());
}

void frmLogin::CheckPasswordOf(const std::string& userId) {
    checkedUser_ = userId;
    txtID_->SetText(QString::fromStdString(userId));
    txtID_->setReadOnly(true);
    chkSaveID_->hide();
    imgNewUser_->hide();
    readListsAhead_ = false;
    // A question inside the session, not the start of one: without the
    // banner and the slogan it cannot be taken for a logout.
    Banner_->hide();
    slogan_->hide();
    setWindowTitle(Ko("비밀번호 확인"));  // own text: the form's caption
    setAccessibleName(Ko("비밀번호 확인"));
    ShowReason(Ko("저장된 비밀번호를 보려면 로그인 비밀번호를 다시 입력해 주세요."));
    layout()->activate();
    setFixedSize(width(), layout()->totalMinimumSize().height());
}

bool frmLogin::event(QEvent* event) {
    const bool handled = SkinnedDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return handled;
}

void frmLogin::Form_Activate() {
    if (!activated_ && checkedUser_.empty() && !Settings().SavedId.empty()) {
        // An id the form was given (the user a logout ended) stays.
        if (txtID_->Text().isEmpty())
            txtID_->SetText(QString::fromStdString(Settings().SavedId));
        chkSaveID_->setChecked(true);
    }
    if (!activated_ && addressBox_ != nullptr && addressBox_->isVisible())
        addressBox_->AddressBox()->setFocus();  // what the form asks first
    else if (txtID_->Text().isEmpty())
        txtID_->setFocus();
    else
        txtPwd_->setFocus();
    activated_ = true;
}

// Says which box is empty and puts the focus there; true when neither is.
bool frmLogin::InputComplete(const std::string& id, std::string_view password) {
    switch (CheckLoginInput(id, password)) {
        case LoginInputProblem::EmptyId:
            context_.prompts->ShowMessage(this, Ko("아이디를 입력하세요"),
                                          MessageIcon::Information);
            txtID_->setFocus();
            return false;
        case LoginInputProblem::EmptyPassword:
            context_.prompts->ShowMessage(this, Ko("패스워드를 입력하세요"),
                                          MessageIcon::Information);
            txtPwd_->setFocus();
            return false;
        case LoginInputProblem::None:
            break;
    }
    return true;
}

void frmLogin::imgOK_Click() {
    if (!imgOK_->isEnabled())
        return;  // Enter in the password box while a login is under way
    const std::string id =
        checkedUser_.empty() ? NormalizeUserId(txtID_->Text().toStdString()) : checkedUser_;
    SecretText password = txtPwd_->Secret();
    if (!InputComplete(id, password.View()))
        return;

    // The label shows while the request runs on its transfer thread; the
    // form keeps painting, and only its cancel controls take input.
    imgOK_->setEnabled(false);
    lblLoading_->show();

    // The id is remembered or forgotten before the answer, whatever it is.
    const SavedIdUpdate savedId = DecideSavedId(chkSaveID_->isChecked(), Settings().SavedId, id);
    if (savedId.write && checkedUser_.empty()) {
        Settings().SavedId = savedId.savedId;
        SaveSettingsOrLog(context_);
    }

    Detach(LogInAt(id, std::move(password)));
}

Task<void> frmLogin::LogInAt(std::string id, SecretText password) {
    Task<bool> taking = TakeTypedAddress();
    if (!co_await taking) {
        password.Clear();
        lblLoading_->hide();
        imgOK_->setEnabled(true);
        co_return;
    }
    Task<void> checking = CheckLogin(std::move(id), std::move(password));
    co_await checking;
}

Task<bool> frmLogin::TakeTypedAddress() {
    if (addressBox_ == nullptr || !addressBox_->isVisible() || !checkedUser_.empty())
        co_return true;
    const std::string address = addressBox_->Address();
    if (address.empty() || address == context_.service.BaseUrl())
        co_return true;
    Task<bool> committing = addressBox_->Commit();
    if (!co_await committing)
        co_return false;
    // The rest of the run asks the new address: no session has begun yet.
    qInfo("favorite: the service address changed at the login to %s", address.c_str());
    context_.service = JobServiceClient(address, context_.transport);
    co_return true;
}

void frmLogin::ShowWrongAddress() {
    ShowReason(Ko(kNotTheServiceMessage) + QLatin1Char('\n') +
               Ko("지금 주소: %1").arg(QString::fromStdString(context_.service.BaseUrl())));
    // The site editor's password check belongs to a running session, whose
    // address stays: only the words are shown there.
    if (!checkedUser_.empty())
        return;
    if (addressBox_ == nullptr) {
        addressBox_ = new ServiceAddressBox(context_, ServiceAddressBox::Takes::Now, this);
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        layout->insertWidget(layout->indexOf(lblReason_) + 1, addressBox_);
        // The form grows by the box instead of squeezing the fields.
        layout->activate();
        setFixedSize(std::max(width(), layout->totalSizeHint().width()),
                     std::max(height(), layout->totalMinimumSize().height()));
    }
    addressBox_->show();
    // The address first, then the login's own boxes.
    setTabOrder(addressBox_->AddressBox(), addressBox_->CheckButton());
    setTabOrder(addressBox_->CheckButton(), txtID_);
    setTabOrder(txtID_, txtPwd_);
    setTabOrder(txtPwd_, chkSaveID_);
    addressBox_->AddressBox()->setFocus();
    addressBox_->AddressBox()->SelectWholeText();
}

Task<void> frmLogin::CheckLogin(std::string id, SecretText password) {
    Prompts& prompts = *context_.prompts;
    const bool passwordCheck = !checkedUser_.empty();
    // A password check sends the session's cookie, so the service keeps
    // that session instead of starting another, and keeps no cookie the
    // answer brings, so the session stays the one it was.
    const ServiceClient service =
        passwordCheck ? context_.service.KeepingCookiesApart() : context_.service;
    // The job's copies of the request share the one password, wiped with
    // the last of them.
    auto typed = std::make_shared<const SecretText>(password.Clone());
    auto checking = AskWithSecretUrl(this, service, [id, typed](const std::string& baseUrl) {
        return BuildLoginCheckUrl(baseUrl, id, typed->View());
    });
    typed.reset();
    // The session's login keeps the password until the answer, for the
    // local copy's key alone; it is wiped however the wait ends.
    WipedText forCopy;
    if (!passwordCheck && context_.keepOfflineCopy)
        forCopy.text = password.View();
    password.Clear();
    // The form's cancel gives the request up; the form closes and a late
    // answer never logs in behind the user's back.
    login_ = checking.request();
    ahead_.reset();
    const std::string answer = co_await checking;
    const LoginOutcome outcome = ClassifyLoginAnswer(answer);
    // The service answered as itself: the address the form doubted is right.
    if (addressBox_ != nullptr && outcome != LoginOutcome::NotTheService &&
        outcome != LoginOutcome::NoConnection)
        ShowReason(QString());
    if (outcome == LoginOutcome::LoggedIn) {
        if (!passwordCheck) {
            Session().CurrentUserId = id;
            Session().IsLoggedIn = true;
            // The lists an account's session opens, read from the "OK" on
            // while the main window is built.
            if (readListsAhead_)
                ahead_ = std::make_unique<ListsAhead>(context_, id);
            // The copy's key is derived on the keeper's own thread; only the
            // key stays, in guarded memory.
            if (!forCopy.text.empty())
                SessionOfflineCopy() = std::make_unique<OfflineCopyKeeper>(
                    OfflineCopyFileOf(context_, id), context_.service.BaseUrl(), id,
                    std::move(forCopy.text), [](const std::string& problem) {
                        qWarning("favorite: the local copy not written: %s", problem.c_str());
                    });
        }
        Unload(QDialog::Accepted);
        co_return;
    }
    switch (outcome) {
        case LoginOutcome::LoggedIn:
            break;
        case LoginOutcome::NoSuchId:
            lblLoading_->hide();
            prompts.ShowMessage(this, Ko("입력하신 아이디는 존재하지 않습니다"),
                                MessageIcon::Exclamation);
            txtID_->setFocus();
            break;
        case LoginOutcome::WrongPassword:
            lblLoading_->hide();
            prompts.ShowMessage(this, Ko("입력하신 패스워드는 올바르지 않습니다"),
                                MessageIcon::Exclamation);
            txtPwd_->setFocus();
            txtPwd_->SelectWholeText();
            break;
        case LoginOutcome::NoConnection:
            lblLoading_->hide();
            prompts.ShowMessage(this, Ko(NoAnswerMessage(context_.service.LastFailure())),
                                MessageIcon::Error);
            if (!passwordCheck)
                OfferOfflineCopy(id);
            break;
        case LoginOutcome::NotTheService:
            lblLoading_->hide();
            if (passwordCheck)
                prompts.ShowMessage(this, Ko(kNotTheServiceMessage), MessageIcon::Error);
            else
                ShowWrongAddress();
            break;
        case LoginOutcome::Failed:
            lblLoading_->hide();
            // A throttled or busy service says when to try again.
            prompts.ShowMessage(this, QString::fromStdString(LoginFailedMessage(answer)),
                                MessageIcon::Error);
            break;
    }
    imgOK_->setEnabled(true);
}

void frmLogin::OfferOfflineCopy(const std::string& id) {
    // Only a regular file is a copy (a link or a FIFO there never opens).
    std::error_code error;
    if (!std::filesystem::is_regular_file(
            std::filesystem::symlink_status(OfflineCopyFileOf(context_, id), error)))
        return;
    ShowReason(
        Ko("서비스에 연결할 수 없습니다. 이 컴퓨터에 저장된 마지막 목록을 입력한 "
           "비밀번호로 열어 볼 수 있습니다 (읽기 전용)."));
    imgOffline_->show();
}

void frmLogin::imgOffline_Click() {
    if (!imgOffline_->isEnabled() || !imgOK_->isEnabled())
        return;
    const std::string id = NormalizeUserId(txtID_->Text().toStdString());
    SecretText password = txtPwd_->Secret();
    if (!InputComplete(id, password.View()))
        return;
    imgOK_->setEnabled(false);
    imgOffline_->setEnabled(false);
    lblLoading_->setText(Ko("저장된 목록 여는 중..."));
    lblLoading_->show();
    Detach(OpenOfflineCopyJob(id, std::move(password)));
}

Task<void> frmLogin::OpenOfflineCopyJob(std::string id, SecretText password) {
    // The key takes about half a second and 64 MiB: never on the window's
    // thread. The password goes into the job and is wiped there.
    auto secret = std::make_shared<SecretText>(std::move(password));
    auto opening = StartJob(this, [file = OfflineCopyFileOf(context_, id),
                                   service = context_.service.BaseUrl(), id,
                                   secret](const JobControl&) {
        std::shared_ptr<OpenedCopy> opened;
        try {
            opened =
                std::make_shared<OpenedCopy>(OpenOfflineCopy(file, secret->View(), id, service));
        } catch (const std::bad_alloc&) {
            opened = std::make_shared<OpenedCopy>();
            opened->problem = CopyProblem::Damaged;
        }
        secret->Clear();
        return opened;
    });
    login_ = opening.request();
    const std::shared_ptr<OpenedCopy> opened = co_await opening;
    lblLoading_->hide();
    lblLoading_->setText(Ko("로그인중..."));
    imgOK_->setEnabled(true);
    imgOffline_->setEnabled(true);
    if (!opened || !opened->lists) {
        const CopyProblem problem = opened ? opened->problem : CopyProblem::Damaged;
        context_.prompts->ShowMessage(
            this, Ko(CopyProblemMessage(problem)),
            problem == CopyProblem::WrongPassword ? MessageIcon::Exclamation : MessageIcon::Error);
        txtPwd_->setFocus();
        txtPwd_->SelectWholeText();
        co_return;
    }
    offline_ = std::make_shared<const OfflineLists>(std::move(*opened->lists));
    Session().CurrentUserId = id;
    Session().IsLoggedIn = true;
    Unload(QDialog::Accepted);
}

std::shared_ptr<const OfflineLists> frmLogin::TakeOfflineCopy() {
    if (offline_ && Session().IsLoggedIn && offline_->userId == Session().CurrentUserId)
        return std::move(offline_);
    return nullptr;
}

void frmLogin::PrefillId(const QString& id) {
    txtID_->SetText(id);
    // Where the keys go once the form has the focus, activated or not.
    if (!id.isEmpty())
        txtPwd_->setFocus();
}

void frmLogin::imgNewUser_Click() {
    Detach(RunRegistration());
}

Task<void> frmLogin::RunRegistration() {
    imgNewUser_->setEnabled(false);
    const OwnedDialog<frmNewUser> registration(context_);
    auto registering = ShowDialog(*registration, this);
    if (co_await registering == QDialog::Accepted) {
        txtID_->SetText(registration->RegisteredId());
        txtPwd_->SetText(registration->RegisteredPassword());
        // Ready for Enter, and what the user types replaces the password
        // instead of being added to it.
        activateWindow();
        txtPwd_->setFocus();
        txtPwd_->SelectWholeText();
    }
    imgNewUser_->setEnabled(true);
}

void frmLogin::reject() {
    if (login_)
        login_->Abandon();
    ahead_.reset();
    offline_.reset();
    Unload(QDialog::Rejected);
}

void frmLogin::Unload(int result) {
    activated_ = false;  // Form_QueryUnload
    done(result);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chkSaveID_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            imgOK_Click();
            return true;
        }
    }
    return SkinnedDialog::eventFilter(watched, event);
}

}  // namespace fav

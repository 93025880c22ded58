/*
 * The settings dialog builds its controls, fills them from the shared SettingsRecord and the
 * context's flags, and previews each slider move on the main window at once. OK first awaits the
 * service address box's commit. Only then does it write the record to favorite.ini, the lock and
 * offline options to their own files beside it, and the browser choice. The protection buttons
 * record the change asked for and then go through OK. Cancel, the close button, Escape and
 * reject() all share one path that restores the stored opacity and writes nothing.
 */
#include "app/frm_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>
#include <utility>

#include "app/account_group.h"
#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/idle_watch.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/service_address_box.h"
#include "app/text_box.h"
#include "app/window_helpers.h"
#include "app_core/browser_choice.h"
#include "app_core/lock_logout.h"
#include "app_core/offline_setting.h"
#include "app_core/settings.h"
#include "app_core/window_placement.h"
#include "model/offline_copy.h"
#include "platform/window_activation.h"
#include "platform/window_opacity_support.h"
#include "service/safe_to_long.h"

namespace fav {
namespace {

constexpr int kDefaultUrlMaxLength = 255;
// Three characters and the digits-only validator keep the typed idle minutes between 0 and 999.
constexpr int kAutoLogoutMaxLength = 3;

// Desktop leaves the switch to the caption for the desktop's default browser; the return after the
// switch also covers any value outside the listed kinds.
QString BrowserCaption(BrowserKind kind) {
    switch (kind) {
        case BrowserKind::Firefox:
            return QStringLiteral("Firefox");
        case BrowserKind::Chromium:
            return QStringLiteral("Chromium");
        case BrowserKind::Chrome:
            return QStringLiteral("Chrome");
        case BrowserKind::Desktop:
            break;
    }
    return Ko("데스크톱 기본 브라우저");
}

// The slider's label says whether this desktop shows the opacity at all.
QString OpacityLabelText() {
    return DesktopShowsWindowOpacity() ? Ko("창 투명도 설정")
                                       : Ko("창 투명도 설정 (이 데스크톱에서는 적용되지 않음)");
}

}  // namespace

// The title and fixed 420 by 640 size go to SkinnedDialog; the controls must exist before
// Form_Load fills them, hence the order of these two calls.
frmConfig::frmConfig(AppContext& context, QWidget* previewWindow, QWidget* parent)
    : SkinnedDialog(Ko("환경 설정"), QSize(420, 640), parent),
      context_(context),
      previewWindow_(previewWindow) {
    setObjectName(QStringLiteral("frmConfig"));
    BuildControls();
    Form_Load();
}

void frmConfig::BuildControls() {
    imgClose_ = AddTitleButton(TitleGlyph::Close, 0);
    imgMin_ = AddTitleButton(TitleGlyph::Minimize, 1);

    chkAutoRun_ = new QCheckBox(Ko("컴퓨터 시작시 자동 실행"), this);
    chkAlwaysTop_ = new QCheckBox(Ko("항상 화면의 가장 위에 표시"), this);
    chkExitTray_ = new QCheckBox(Ko("종료(X) 하면 트레이로 가기"), this);
    chkLoginTray_ = new QCheckBox(Ko("사이트 로그인후에 트레이로 가기"), this);
    chkUseAutoLogin_ = new QCheckBox(Ko("자동 로그인 기능 사용"), this);

    // The default address box takes up to 255 characters; the minutes box takes up to 3 and is
    // narrow and right-aligned like a number field.
    txtDefaultUrl_ = MakeFormTextBox(this, kDefaultUrlMaxLength);
    txtAutoLogoutTime_ = MakeFormTextBox(this, kAutoLogoutMaxLength);
    txtAutoLogoutTime_->SetWidth(44);
    txtAutoLogoutTime_->setAlignment(Qt::AlignRight);

    // The same hint as the visible label under the box, given to the box itself so assistive tools
    // read it along with the field.
    txtAutoLogoutTime_->setAccessibleDescription(Ko("(0 입력시 기능 사용 안함)"));
    // Minutes are typed as digits; what the box holds is still read with
    // SafeToLong, so a stored value never depends on this.
    txtAutoLogoutTime_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), txtAutoLogoutTime_));

    // The range is kMinWindowAlpha to kMaxWindowAlpha; arrow keys move by 5 and page keys by 20,
    // and each move is previewed through hsTrans_Change.
    hsTrans_ = new QSlider(Qt::Horizontal, this);
    hsTrans_->setRange(kMinWindowAlpha, kMaxWindowAlpha);
    hsTrans_->setSingleStep(5);
    hsTrans_->setPageStep(20);

    auto* addressLabel = new QLabel(Ko("기본 주소"), this);
    addressLabel->setBuddy(txtDefaultUrl_);
    auto* address = new QHBoxLayout;
    address->addWidget(addressLabel);
    address->addWidget(txtDefaultUrl_, 1);

    auto* logout = new QHBoxLayout;
    logout->addWidget(txtAutoLogoutTime_);
    auto* logoutLabel = new QLabel(Ko("분 동안 입력이 없을때 자동 로그아웃"), this);
    logoutLabel->setBuddy(txtAutoLogoutTime_);
    logout->addWidget(logoutLabel);
    logout->addStretch();
    auto* logoutHint = new QLabel(Ko("(0 입력시 기능 사용 안함)"), this);
    logoutHint->setIndent(50);

    // OK is drawn in the primary style; both buttons are 96 by 32 pictures, so their accessible
    // names are set here explicitly.
    imgOK_ = new ImageButton(CaptionButtonPictures(Ko("확인"), 96, 32, ButtonStyle::Primary), this);
    imgClose2_ = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK_->setAccessibleName(Ko("확인"));
    imgClose2_->setAccessibleName(Ko("취소"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(imgOK_);
    buttons->addWidget(imgClose2_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    // The top margin clears the skinned header by 14 pixels.
    layout->setContentsMargins(24, skin::kHeaderHeight + 14, 24, 18);
    layout->setSpacing(8);
    for (QCheckBox* box :
         {chkAutoRun_, chkAlwaysTop_, chkExitTray_, chkLoginTray_, chkUseAutoLogin_})
        layout->addWidget(box);
    layout->addSpacing(6);
    layout->addLayout(address);
    layout->addLayout(logout);
    layout->addWidget(logoutHint);
    // Creates chkLockLogout_ and the idle label; this must happen here, before Form_Load reads the
    // box and before the tab order calls below use it.
    layout->addLayout(BuildLockLogout());
    chkNoOfflineCopy_ = new QCheckBox(Ko("이 컴퓨터에 저장 안 함"), this);
    chkNoOfflineCopy_->setObjectName(QStringLiteral("chkNoOfflineCopy"));
    chkNoOfflineCopy_->setAccessibleName(Ko("이 컴퓨터에 저장 안 함"));
    chkNoOfflineCopy_->setAccessibleDescription(
        Ko("서비스에 연결할 수 없을 때 볼 목록 사본을 이 컴퓨터에 저장하지 않고, 로그아웃할 때 "
           "저장된 사본을 지웁니다"));
    chkNoOfflineCopy_->setToolTip(
        Ko("서비스에 연결할 수 없을 때 볼 수 있도록 마지막으로 불러온 목록을 계정 비밀번호로 "
           "암호화해 이 컴퓨터에 저장합니다.\n이 항목을 켜면 저장하지 않고, 로그아웃할 때 "
           "저장된 목록을 지웁니다. 끈 뒤에는 다음 로그인부터 저장합니다."));
    layout->addWidget(chkNoOfflineCopy_);
    layout->addSpacing(6);
    auto* opacityLabel = new QLabel(OpacityLabelText(), this);
    opacityLabel->setBuddy(hsTrans_);
    layout->addWidget(opacityLabel);
    layout->addWidget(hsTrans_);
    layout->addSpacing(6);
    auto* browserLabel = new QLabel(Ko("사이트를 열 브라우저"), this);
    cmbBrowser_ = new QComboBox(this);
    cmbBrowser_->setAccessibleName(Ko("사이트를 열 브라우저"));
    browserLabel->setBuddy(cmbBrowser_);
    auto* browserRow = new QHBoxLayout;
    browserRow->addWidget(browserLabel);
    browserRow->addWidget(cmbBrowser_, 1);
    layout->addLayout(browserRow);
    lblBrowserNote_ = new QLabel(this);
    ShowAsPlainText(*lblBrowserNote_);
    lblBrowserNote_->setWordWrap(true);
    layout->addWidget(lblBrowserNote_);
    layout->addSpacing(6);
    // The protection password itself is asked by the main window after
    // this window closes: it is never kept here or in the settings.
    auto* protectionLabel = new QLabel(Ko("사이트 비밀번호 보호"), this);
    cmdProtectionSet_ = new ImageButton(CaptionButtonPictures(Ko("설정/변경"), 96, 28), this);
    cmdProtectionRemove_ = new ImageButton(CaptionButtonPictures(Ko("해제"), 72, 28), this);
    cmdProtectionSet_->setAccessibleName(Ko("사이트 비밀번호 보호 설정 또는 변경"));
    cmdProtectionRemove_->setAccessibleName(Ko("사이트 비밀번호 보호 해제"));
    protectionLabel->setBuddy(cmdProtectionSet_);
    auto* protectionRow = new QHBoxLayout;
    protectionRow->addWidget(protectionLabel);
    protectionRow->addStretch();
    protectionRow->addWidget(cmdProtectionSet_);
    protectionRow->addWidget(cmdProtectionRemove_);
    layout->addLayout(protectionRow);
    // This address box takes effect at the next start only; Accept awaits its Commit before
    // anything else is stored.
    serviceAddress_ = new ServiceAddressBox(context_, ServiceAddressBox::Takes::NextStart, this);
    layout->addWidget(serviceAddress_);
    // The account group is told whether ServiceSessionRuns reports a session for the preview
    // window.
    layout->addWidget(BuildAccountGroup(context_, this, ServiceSessionRuns(previewWindow_)));
    layout->addStretch();
    layout->addLayout(buttons);

    // These eleven widgets are chained in this tab order; the lock and offline boxes are spliced
    // in further down.
    QWidget* order[] = {chkAutoRun_,
                        chkAlwaysTop_,
                        chkExitTray_,
                        chkLoginTray_,
                        chkUseAutoLogin_,
                        txtDefaultUrl_,
                        txtAutoLogoutTime_,
                        hsTrans_,
                        cmbBrowser_,
                        serviceAddress_->AddressBox(),
                        serviceAddress_->CheckButton()};
    // Stopping at i + 1 chains neighbouring pairs: 11 widgets give 10 setTabOrder calls.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    // Each control gets an object name equal to its member name without the trailing underscore.
    const std::pair<QWidget*, const char*> names[] = {
        {chkAutoRun_, "chkAutoRun"},
        {chkAlwaysTop_, "chkAlwaysTop"},
        {chkExitTray_, "chkExitTray"},
        {chkLoginTray_, "chkLoginTray"},
        {chkUseAutoLogin_, "chkUseAutoLogin"},
        {txtDefaultUrl_, "txtDefaultUrl"},
        {txtAutoLogoutTime_, "txtAutoLogoutTime"},
        {hsTrans_, "hsTrans"},
        {cmbBrowser_, "cmbBrowser"},
        {lblBrowserNote_, "lblBrowserNote"},
        {cmdProtectionSet_, "cmdProtectionSet"},
        {cmdProtectionRemove_, "cmdProtectionRemove"},
        {imgOK_, "imgOK"},
        {imgClose2_, "imgClose2"},
        {imgClose_, "imgClose"},
        {imgMin_, "imgMin"},
    };
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));
    // These calls must come after the chain above: setTabOrder places the second widget right
    // after the first, so the lock and offline boxes land between the minutes box and the slider.
    setTabOrder(txtAutoLogoutTime_, chkLockLogout_);
    setTabOrder(chkLockLogout_, chkNoOfflineCopy_);
    setTabOrder(chkNoOfflineCopy_, hsTrans_);
    // This runs after the captions are set, because it replaces the always-on-top text and
    // disables controls.
    ShowWhatTheDesktopIgnores();

    connect(hsTrans_, &QSlider::valueChanged, this, &frmConfig::hsTrans_Change);
    connect(cmbBrowser_, &QComboBox::currentIndexChanged, this, &frmConfig::cmbBrowser_Change);
    connect(cmdProtectionSet_, &ImageButton::clicked, this,
            [this] { cmdProtection_Click(ProtectionChange::SetOrChange); });
    connect(cmdProtectionRemove_, &ImageButton::clicked, this,
            [this] { cmdProtection_Click(ProtectionChange::Remove); });
    connect(imgOK_, &ImageButton::clicked, this, &frmConfig::imgOK_Click);
    connect(imgClose_, &ImageButton::clicked, this, &frmConfig::imgClose_Click);
    connect(imgClose2_, &ImageButton::clicked, this, &frmConfig::imgClose_Click);
    connect(imgMin_, &ImageButton::clicked, this, &frmConfig::showMinimized);
}

// The idle description row is added only when the context has an idle watch; the returned layout
// is handed to the caller to add.
QLayout* frmConfig::BuildLockLogout() {
    chkLockLogout_ =
        new QCheckBox(Ko("화면이 잠기거나 컴퓨터가 절전 모드로 들어가면 로그아웃"), this);
    chkLockLogout_->setObjectName(QStringLiteral("chkLockLogout"));
    // Which input the idle minutes count: the whole desktop's, or only what
    // reaches this program's windows where the desktop tells nothing more.
    auto* rows = new QVBoxLayout;
    if (context_.idle != nullptr) {
        lblIdleInput_ = new QLabel(IdleInputDescription(context_.idle->Kind()), this);
        lblIdleInput_->setObjectName(QStringLiteral("lblIdleInput"));
        lblIdleInput_->setWordWrap(true);
        lblIdleInput_->setIndent(50);
        // The accessible name mirrors the label's text, so the description is read out as shown.
        lblIdleInput_->setAccessibleName(lblIdleInput_->text());
        rows->addWidget(lblIdleInput_);
    }
    rows->addWidget(chkLockLogout_);
    return rows;
}

void frmConfig::ShowWhatTheDesktopIgnores() {
    // Wayland leaves stacking to the compositor, and Qt's Wayland backend
    // does not pass a window's opacity on: controls that would change
    // nothing are off, and say why.
    if (!WindowsOnWayland())
        return;
    chkAlwaysTop_->setEnabled(false);
    chkAlwaysTop_->setText(Ko("항상 화면의 가장 위에 표시 (이 데스크톱에서는 적용되지 않음)"));
    chkAlwaysTop_->setAccessibleName(chkAlwaysTop_->text());
    // The slider keeps the value loaded into it, but the user cannot move it.
    hsTrans_->setEnabled(false);
}

// Loads the shared record and the two context flags. The offline box shows the inverse of
// keepOfflineCopy, so keeping a copy leaves it unchecked.
void frmConfig::Form_Load() {
    const SettingsRecord& s = Settings();
    chkAutoRun_->setChecked(s.AutoRun);
    chkAlwaysTop_->setChecked(s.AlwaysTop);
    chkExitTray_->setChecked(s.ExitTray);
    chkLoginTray_->setChecked(s.LoginTray);
    chkUseAutoLogin_->setChecked(s.UseAutoLogin);
    chkLockLogout_->setChecked(context_.logoutOnLock);
    chkNoOfflineCopy_->setChecked(!context_.keepOfflineCopy);
    txtAutoLogoutTime_->SetText(QString::number(s.AutoLogoutTime));
    txtDefaultUrl_->SetText(QString::fromStdString(s.DefaultUrl));
    // Moving the slider here previews too, as every change of it does.
    hsTrans_->setValue(EffectiveWindowAlpha(s.WindowAlpha));
    // The browser list is filled after the other controls; its change handler writes the note
    // below it.
    BuildBrowserChoice();
    // The first checkbox gets the initial focus.
    chkAutoRun_->setFocus();
}

// Each offered kind is added with its enum value as the item data. The current kind becomes
// selected when it is offered. Otherwise the first added item stays current (index 0); with
// nothing offered the index stays -1.
void frmConfig::BuildBrowserChoice() {
    BrowserChooser* chooser = context_.browserChooser;
    if (chooser == nullptr) {
        // Nothing opens sites here (a test of other controls): no choice to offer.
        cmbBrowser_->setEnabled(false);
        lblBrowserNote_->setText(Ko("고를 수 있는 브라우저가 없습니다."));
        lblBrowserNote_->setAccessibleName(lblBrowserNote_->text());
        return;
    }
    const BrowserKind current = chooser->Current();
    for (const BrowserKind kind : chooser->Offered()) {
        cmbBrowser_->addItem(BrowserCaption(kind), static_cast<int>(kind));
        if (kind == current)
            cmbBrowser_->setCurrentIndex(cmbBrowser_->count() - 1);
    }
    // FAVORITE_BROWSER decides for this run; the stored choice could not
    // take effect, so it is not offered for change.
    cmbBrowser_->setEnabled(!chooser->FromEnvironment());
    // Writes the note for the final selection; at index -1 the handler returns and the note stays
    // empty.
    cmbBrowser_Change();
}

// With no selection (index -1) this returns and leaves the note unchanged. Otherwise the note
// starts with the FAVORITE_BROWSER sentence when the environment decides, then says whether this
// kind supports auto login.
void frmConfig::cmbBrowser_Change() {
    if (cmbBrowser_->currentIndex() < 0)
        return;
    const auto kind = static_cast<BrowserKind>(cmbBrowser_->currentData().toInt());
    QString note;
    if (context_.browserChooser != nullptr && context_.browserChooser->FromEnvironment())
        note = Ko("환경 변수 FAVORITE_BROWSER에 지정된 브라우저를 사용합니다.") + QLatin1Char(' ');
    if (!SupportsAutoLogin(kind))
        note +=
            Ko("데스크톱 기본 브라우저에서는 사이트가 열리기만 하고 자동 로그인은 되지 "
               "않습니다.");
    else
        note += Ko("이 브라우저에서 자동 로그인을 사용할 수 있습니다.");
    lblBrowserNote_->setText(note);
    lblBrowserNote_->setAccessibleName(note);
}

// Every value, including the one Form_Load sets, is applied to the preview window at once; only
// Accept stores it.
void frmConfig::hsTrans_Change(int value) {
    SetWindowOpacity(previewWindow_, value);
}

// Accept is a coroutine; the click handler passes its task to Detach instead of awaiting it.
void frmConfig::imgOK_Click() {
    Detach(Accept());
}

// Order matters: the address commit comes first, so a refusal writes nothing. After it, each save
// failure is only logged, and the dialog is accepted anyway.
Task<void> frmConfig::Accept() {
    // A refused address keeps the window open with everything as typed.
    Task<bool> committing = serviceAddress_->Commit();
    if (!co_await committing)
        co_return;
    SettingsRecord& s = Settings();
    s.AutoRun = chkAutoRun_->isChecked();
    s.AlwaysTop = chkAlwaysTop_->isChecked();
    s.ExitTray = chkExitTray_->isChecked();
    s.LoginTray = chkLoginTray_->isChecked();
    // Not a number gives 0 (off); a negative number is kept and is off too.
    s.AutoLogoutTime = SafeToLong(txtAutoLogoutTime_->Text().toStdString());
    s.DefaultUrl = txtDefaultUrl_->Text().toStdString();
    s.UseAutoLogin = chkUseAutoLogin_->isChecked();
    // The stored alpha is the slider's value, which is the value Form_Load put there when the
    // slider was never moved, even while it is disabled.
    s.WindowAlpha = hsTrans_->value();
    SetWindowOpacity(previewWindow_, s.WindowAlpha);
    // This saves the record just updated; the two context flags below go to their own files, not
    // to favorite.ini.
    SaveSettingsOrLog(context_);
    context_.logoutOnLock = chkLockLogout_->isChecked();
    // The option files sit in favorite.ini's folder: the parent path of settingsFile joined with
    // each file-name constant.
    if (const std::string error = SaveLockLogout(
            context_.settingsFile.parent_path() / kLockLogoutFileName, context_.logoutOnLock);
        !error.empty())
        qWarning("favorite: the screen lock option not saved: %s", error.c_str());
    context_.keepOfflineCopy = !chkNoOfflineCopy_->isChecked();
    if (const std::string error =
            SaveOfflineStore(context_.settingsFile.parent_path() / kOfflineSettingFileName,
                             context_.keepOfflineCopy);
        !error.empty())
        qWarning("favorite: the local copy option not saved: %s", error.c_str());
    // Nothing more is written from now on; the copy goes at the logout.
    if (!context_.keepOfflineCopy)
        SessionOfflineCopy().reset();
    // The choice is stored only when a chooser exists, the combo is enabled (so the environment
    // does not fix the browser), and an item is selected.
    if (BrowserChooser* chooser = context_.browserChooser;
        chooser != nullptr && cmbBrowser_->isEnabled() && cmbBrowser_->currentIndex() >= 0) {
        const auto kind = static_cast<BrowserKind>(cmbBrowser_->currentData().toInt());
        // Stored even when unchanged: the browser in use may be a fallback
        // for a stored one that is gone. The choice holds for this run
        // either way; only the next start would miss it.
        if (const std::string error = chooser->Choose(kind); !error.empty())
            qWarning("favorite: browser choice not saved: %s", error.c_str());
    }
    // This is reached even when the option files failed to save; only a refused address keeps the
    // window open.
    done(QDialog::Accepted);
}

// Records which protection change was asked for, then accepts exactly as OK does, so the window's
// other edits are saved too. A refused address leaves the window open with the request recorded.
void frmConfig::cmdProtection_Click(ProtectionChange change) {
    protectionChange_ = change;
    imgOK_Click();
}

// Puts back the stored alpha, undoing any slider preview, then rejects; nothing is written.
void frmConfig::imgClose_Click() {
    SetWindowOpacity(previewWindow_, EffectiveWindowAlpha(Settings().WindowAlpha));
    done(QDialog::Rejected);
}

void frmConfig::EscapePressed() {
    // A preview left on the main window after Escape would look stored
    // while the file says otherwise; Escape cancels like the buttons.
    imgClose_Click();
}

// The dialog's own reject() goes through the same path, so every way of cancelling restores the
// preview.
void frmConfig::reject() {
    imgClose_Click();
}

}  // namespace fav

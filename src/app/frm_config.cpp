#include "app/frm_config.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>
#include <utility>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/settings.h"
#include "app/text_box.h"
#include "app/window_helpers.h"
#include "app/window_placement.h"
#include "service/safe_to_long.h"

namespace fav {
namespace {

constexpr int kDefaultUrlMaxLength = 255;
constexpr int kAutoLogoutMaxLength = 3;

}  // namespace

frmConfig::frmConfig(AppContext& context, QWidget* previewWindow, QWidget* parent)
    : SkinnedDialog(Ko("환경 설정"), QSize(420, 430), parent),
      context_(context),
      previewWindow_(previewWindow) {
    setObjectName(QStringLiteral("frmConfig"));
    BuildControls();
    Form_Load();
}

void frmConfig::BuildControls() {
    imgClose = AddTitleButton(TitleGlyph::Close, 0);
    imgMin = AddTitleButton(TitleGlyph::Minimize, 1);

    chkAutoRun = new QCheckBox(Ko("컴퓨터 시작시 자동 실행"), this);
    chkAlwaysTop = new QCheckBox(Ko("항상 화면의 가장 위에 표시"), this);
    chkExitTray = new QCheckBox(Ko("종료(X) 하면 트레이로 가기"), this);
    chkLoginTray = new QCheckBox(Ko("사이트 로그인후에 트레이로 가기"), this);
    chkUseAutoLogin = new QCheckBox(Ko("자동 로그인 기능 사용"), this);

    txtDefaultUrl = MakeFormTextBox(this, kDefaultUrlMaxLength);
    txtAutoLogoutTime = MakeFormTextBox(this, kAutoLogoutMaxLength);
    txtAutoLogoutTime->SetWidth(44);
    txtAutoLogoutTime->setAlignment(Qt::AlignRight);

    txtAutoLogoutTime->setAccessibleDescription(Ko("(0 입력시 기능 사용 안함)"));
    // Minutes are typed as digits; what the box holds is still read with
    // SafeToLong, so a stored value never depends on this.
    txtAutoLogoutTime->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), txtAutoLogoutTime));

    hsTrans = new QSlider(Qt::Horizontal, this);
    hsTrans->setRange(kMinWindowAlpha, kMaxWindowAlpha);
    hsTrans->setSingleStep(5);
    hsTrans->setPageStep(20);

    auto* addressLabel = new QLabel(Ko("기본 주소"), this);
    addressLabel->setBuddy(txtDefaultUrl);
    auto* address = new QHBoxLayout;
    address->addWidget(addressLabel);
    address->addWidget(txtDefaultUrl, 1);

    auto* logout = new QHBoxLayout;
    logout->addWidget(txtAutoLogoutTime);
    auto* logoutLabel = new QLabel(Ko("분 동안 입력이 없을때 자동 로그아웃"), this);
    logoutLabel->setBuddy(txtAutoLogoutTime);
    logout->addWidget(logoutLabel);
    logout->addStretch();
    auto* logoutHint = new QLabel(Ko("(0 입력시 기능 사용 안함)"), this);
    logoutHint->setIndent(50);

    imgOK = new ImageButton(CaptionButtonPictures(Ko("확인"), 96, 32, ButtonStyle::Primary), this);
    imgClose2 = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK->setAccessibleName(Ko("확인"));
    imgClose2->setAccessibleName(Ko("취소"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(imgOK);
    buttons->addWidget(imgClose2);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, skin::kHeaderHeight + 14, 24, 18);
    layout->setSpacing(8);
    for (QCheckBox* box : {chkAutoRun, chkAlwaysTop, chkExitTray, chkLoginTray, chkUseAutoLogin})
        layout->addWidget(box);
    layout->addSpacing(6);
    layout->addLayout(address);
    layout->addLayout(logout);
    layout->addWidget(logoutHint);
    layout->addSpacing(6);
    auto* opacityLabel = new QLabel(Ko("창 투명도 설정 (WinXP,2000 에서만 지원)"), this);
    opacityLabel->setBuddy(hsTrans);
    layout->addWidget(opacityLabel);
    layout->addWidget(hsTrans);
    layout->addStretch();
    layout->addLayout(buttons);

    QWidget* order[] = {chkAutoRun,      chkAlwaysTop,  chkExitTray,       chkLoginTray,
                        chkUseAutoLogin, txtDefaultUrl, txtAutoLogoutTime, hsTrans};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    const std::pair<QWidget*, const char*> names[] = {
        {chkAutoRun, "chkAutoRun"},
        {chkAlwaysTop, "chkAlwaysTop"},
        {chkExitTray, "chkExitTray"},
        {chkLoginTray, "chkLoginTray"},
        {chkUseAutoLogin, "chkUseAutoLogin"},
        {txtDefaultUrl, "txtDefaultUrl"},
        {txtAutoLogoutTime, "txtAutoLogoutTime"},
        {hsTrans, "hsTrans"},
        {imgOK, "imgOK"},
        {imgClose2, "imgClose2"},
        {imgClose, "imgClose"},
        {imgMin, "imgMin"},
    };
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    connect(hsTrans, &QSlider::valueChanged, this, &frmConfig::hsTrans_Change);
    connect(imgOK, &ImageButton::clicked, this, &frmConfig::imgOK_Click);
    connect(imgClose, &ImageButton::clicked, this, &frmConfig::imgClose_Click);
    connect(imgClose2, &ImageButton::clicked, this, &frmConfig::imgClose_Click);
    connect(imgMin, &ImageButton::clicked, this, &frmConfig::showMinimized);
}

void frmConfig::Form_Load() {
    const SettingsRecord& s = Settings();
    chkAutoRun->setChecked(s.AutoRun);
    chkAlwaysTop->setChecked(s.AlwaysTop);
    chkExitTray->setChecked(s.ExitTray);
    chkLoginTray->setChecked(s.LoginTray);
    chkUseAutoLogin->setChecked(s.UseAutoLogin);
    txtAutoLogoutTime->SetText(QString::number(s.AutoLogoutTime));
    txtDefaultUrl->SetText(QString::fromStdString(s.DefaultUrl));
    // Moving the slider here previews too, as every change of it does.
    hsTrans->setValue(EffectiveWindowAlpha(s.WindowAlpha));
    chkAutoRun->setFocus();
}

void frmConfig::hsTrans_Change(int value) {
    SetWindowOpacity(previewWindow_, value);
}

void frmConfig::imgOK_Click() {
    SettingsRecord& s = Settings();
    s.AutoRun = chkAutoRun->isChecked();
    s.AlwaysTop = chkAlwaysTop->isChecked();
    s.ExitTray = chkExitTray->isChecked();
    s.LoginTray = chkLoginTray->isChecked();
    // Not a number gives 0 (off); a negative number is kept and is off too.
    s.AutoLogoutTime = SafeToLong(txtAutoLogoutTime->Text().toStdString());
    s.DefaultUrl = txtDefaultUrl->Text().toStdString();
    s.UseAutoLogin = chkUseAutoLogin->isChecked();
    s.WindowAlpha = hsTrans->value();
    SetWindowOpacity(previewWindow_, s.WindowAlpha);
    SaveSettingsOrLog(context_);
    done(QDialog::Accepted);
}

void frmConfig::imgClose_Click() {
    SetWindowOpacity(previewWindow_, EffectiveWindowAlpha(Settings().WindowAlpha));
    done(QDialog::Rejected);
}

void frmConfig::EscapePressed() {
    // A preview left on the main window after Escape would look stored
    // while the file says otherwise; Escape cancels like the buttons.
    imgClose_Click();
}

void frmConfig::reject() {
    imgClose_Click();
}

}  // namespace fav

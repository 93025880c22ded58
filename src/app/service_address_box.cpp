/*
 * Lets the user type another service address, tries it in the background and stores it when the
 * settings are committed. An edit restarts a pause timer, and the timer or the check button leads
 * to StartCheck, which refuses a malformed address at once or starts Check. Check fetches the
 * version file with a client of its own and leaves a verdict, the text it tried and a note. Commit
 * reads that verdict only while the box still holds the same text. When the address comes from the
 * environment, the box is read-only, no timer or signals are set up, and Commit returns true at
 * once.
 */
#include "app/service_address_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/prompts.h"
#include "app/text_box.h"
#include "app_core/login_rules.h"
#include "app_core/service_address.h"
#include "app_core/startup_rules.h"
#include "service/code_page.h"
#include "service/operations.h"

namespace fav {
namespace {

constexpr int kAddressMaxLength = 255;
// Long enough not to try half an address while it is typed.
constexpr int kPauseBeforeTryMs = 900;
// A try is a single small file; a service slower than this is no use.
constexpr std::chrono::milliseconds kTryCap{20'000};

// The placeholder shows the same packaged address, so an empty box and this note agree on what
// will be used.
QString DefaultNote() {
    return Ko("비워 두면 기본 주소 %1 를 사용합니다.")
        .arg(QString::fromStdString(PackagedServiceAddress()));
}

}  // namespace

ServiceAddressBox::ServiceAddressBox(AppContext& context, Takes takes, QWidget* parent)
    : QWidget(parent), context_(context), takes_(takes) {
    setObjectName(QStringLiteral("ServiceAddressBox"));
    auto* label = new QLabel(Ko("서비스 주소"), this);
    txtServiceUrl_ = MakeFormTextBox(this, kAddressMaxLength);
    txtServiceUrl_->setObjectName(QStringLiteral("txtServiceUrl"));
    txtServiceUrl_->setAccessibleName(Ko("서비스 주소"));
    txtServiceUrl_->setPlaceholderText(QString::fromStdString(PackagedServiceAddress()));
    label->setBuddy(txtServiceUrl_);
    cmdCheck_ = new QPushButton(Ko("연결 확인"), this);
    cmdCheck_->setObjectName(QStringLiteral("cmdCheckService"));
    cmdCheck_->setAccessibleName(Ko("서비스 주소 연결 확인"));
    cmdCheck_->setAutoDefault(false);
    lblServiceNote_ = new QLabel(this);
    lblServiceNote_->setObjectName(QStringLiteral("lblServiceNote"));
    lblServiceNote_->setWordWrap(true);
    lblServiceNote_->setTextFormat(Qt::PlainText);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(2);
    layout->addWidget(label, 0, 0);
    layout->addWidget(txtServiceUrl_, 0, 1);
    layout->addWidget(cmdCheck_, 0, 2);
    layout->addWidget(lblServiceNote_, 1, 0, 1, 3);
    layout->setColumnStretch(1, 1);

    // Kept so that Commit can tell an address the user left alone from one to store.
    initialText_ = QString::fromStdString(context_.service.BaseUrl());
    txtServiceUrl_->SetText(initialText_);
    if (context_.serviceAddress.fromEnvironment) {
        // The operator's or the test's choice holds for every run it is set
        // for; a stored one would never take effect, so none is offered.
        txtServiceUrl_->setReadOnly(true);
        cmdCheck_->setEnabled(false);
        ShowNote(Ko("환경 변수 FAVORITE_SERVICE_URL에 지정된 주소를 사용합니다."));
        return;
    }
    ShowNote(DefaultNote());

    // Each edit restarts this single-shot timer, so a try starts 900 ms after the last keystroke
    // rather than once per character.
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(kPauseBeforeTryMs);
    connect(pause_, &QTimer::timeout, this, &ServiceAddressBox::StartCheck);
    // textEdited fires only for the user's typing, not for the SetText above, so the address in
    // use is not tried on opening.
    connect(txtServiceUrl_, &QLineEdit::textEdited, this, &ServiceAddressBox::AddressEdited);
    connect(cmdCheck_, &QPushButton::clicked, this, &ServiceAddressBox::StartCheck);
}

ServiceAddressBox::~ServiceAddressBox() = default;

// The text is not trimmed here, unlike StartCheck and Commit.
std::string ServiceAddressBox::Address() const {
    const ServiceAddressCheck check = CheckServiceAddress(txtServiceUrl_->Text().toStdString());
    return check.problem == ServiceAddressProblem::None ? check.address : std::string();
}

QString ServiceAddressBox::NoteText() const {
    return lblServiceNote_->text();
}

void ServiceAddressBox::ShowNote(const QString& text) {
    lblServiceNote_->setText(text);
    lblServiceNote_->setAccessibleName(text);
}

// Clearing the verdict keeps Commit from asking about a failure seen for older text. The running
// try is dropped because its answer would belong to text no longer in the box.
void ServiceAddressBox::AddressEdited() {
    verdict_ = Verdict::Unknown;
    if (checking_)
        checking_->Abandon();
    pause_->start();
}

void ServiceAddressBox::StartCheck() {
    // Stopping the timer keeps a click on the button from being followed by a second try when the
    // pause ends.
    pause_->stop();
    const QString typed = txtServiceUrl_->Text().trimmed();
    const ServiceAddressCheck check = CheckServiceAddress(typed.toStdString());
    if (check.problem != ServiceAddressProblem::None) {
        verdict_ = Verdict::Unknown;
        ShowNote(Ko(ServiceAddressProblemMessage(check.problem)));
        return;
    }
    // Only one try runs at a time: an earlier one is abandoned so its answer cannot overwrite the
    // note for this one.
    if (checking_)
        checking_->Abandon();
    Detach(Check(typed, check.address));
}

Task<void> ServiceAddressBox::Check(QString typed, std::string address) {
    ShowNote(Ko("%1 에 연결하고 있습니다...").arg(QString::fromStdString(address)));
    // A client of its own: the session's stays with the service it logged
    // in to.
    const ServiceClient trial = JobServiceClient(address, context_.serviceAddress.transport);
    RequestOptions options;
    options.holdsInput = false;
    // A try gives up after 20 s in all, whatever the transport would wait.
    options.totalCap = kTryCap;
    auto trying = AskService(
        this, trial,
        [](const ServiceClient& service) {
            // The failure is read on the transfer thread right after GetFile, while the bound
            // client still describes this call, and travels back with the answer.
            std::string answer = service.GetFile(kVersionFile);
            // The kind of failure is kept with the client that saw it.
            const auto failure = service.LastFailure();
            return std::make_pair(std::move(answer), failure);
        },
        options);
    // Set before the wait so Checking() reports true for as long as the request is out.
    checking_ = trying.request();
    const auto [answer, failure] = co_await trying;
    checking_ = nullptr;
    checkedText_ = typed;
    const std::string version(TrimBlanks(answer));
    // A trimmed answer that looks like a version counts as reached. An empty answer gets the
    // message for its failure kind, and any other answer means something answered that is not the
    // service.
    if (LooksLikeVersion(version)) {
        verdict_ = Verdict::Reached;
        ShowNote(Ko("연결되었습니다. 이 주소의 즐겨찾기 서비스가 응답합니다 (버전 %1).")
                     .arg(QString::fromStdString(version)));
        co_return;
    }
    verdict_ = Verdict::Failed;
    failure_ = answer.empty() ? Ko(NoAnswerMessage(failure))
                              : Ko("이 주소에서 응답은 왔지만 즐겨찾기 서비스가 아닙니다. "
                                   "서비스가 있는 폴더의 주소인지 확인해 주세요.");
    ShowNote(failure_);
}

Task<bool> ServiceAddressBox::Commit() {
    if (context_.serviceAddress.fromEnvironment)
        co_return true;
    Prompts& prompts = *context_.prompts;
    const QString typed = txtServiceUrl_->Text().trimmed();
    const ServiceAddressCheck check = CheckServiceAddress(typed.toStdString());
    if (check.problem != ServiceAddressProblem::None) {
        prompts.ShowMessage(window(), Ko(ServiceAddressProblemMessage(check.problem)),
                            MessageIcon::Exclamation);
        txtServiceUrl_->setFocus();
        co_return false;
    }
    if (check.address == initialText_.toStdString())
        co_return true;
    // A failed try only stands for the exact trimmed text it tried. A verdict for other text, or
    // no verdict, saves without asking.
    if (verdict_ == Verdict::Failed && checkedText_ == typed) {
        auto asked = prompts.AskYesNo(
            window(), failure_ + QLatin1String("\n\n") + Ko("그래도 이 서비스 주소를 저장할까요?"));
        // A no keeps the window open and returns the focus to the box so the address can be
        // corrected.
        if (!co_await asked) {
            txtServiceUrl_->setFocus();
            co_return false;
        }
    }
    const auto& file = context_.serviceAddress.file;
    // An empty box means the packaged address: the stored choice goes, so a
    // later package's default applies again.
    const std::string error =
        typed.isEmpty() ? ForgetServiceAddress(file) : SaveServiceAddress(file, check.address);
    if (!error.empty()) {
        // The error text is decoded from the local 8-bit encoding, as the save and forget
        // functions return it.
        prompts.ShowMessage(
            window(),
            Ko("서비스 주소를 저장할 수 없습니다: %1").arg(QString::fromLocal8Bit(error.c_str())),
            MessageIcon::Error);
        co_return false;
    }
    // With Takes::Now nothing is shown, because the stored address is used before any session
    // begins.
    if (takes_ == Takes::NextStart)
        prompts.ShowMessage(window(),
                            Ko("서비스 주소를 저장했습니다. 새 주소는 프로그램을 다시 시작하면 "
                               "사용됩니다."),
                            MessageIcon::Information);
    co_return true;
}

}  // namespace fav

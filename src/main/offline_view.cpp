/*
 * Builds the offline banner shown over the main window and runs a quiet probe loop that watches
 * for the service to return. The constructor lays out the labels and two buttons, greys each
 * command in kHeldBack with a reason, and makes the tree read-only. It then arms a single-shot
 * timer, and each timeout starts Probe. Probe asks for the version file with a fifteen-second cap.
 * A failure reschedules the timer, and a success sets serviceBack_, shows the login offer and
 * emits ServiceAnswers. probing_ keeps at most one probe running, and userAsked_ decides whether
 * the outcome is reported.
 */
#include "main/offline_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/skin.h"
#include "app_core/offline_probe.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/main_actions.h"
#include "service/operations.h"

namespace fav {
namespace {

// Every command that changes what the service keeps, or reads it again.
constexpr MainCommand kHeldBack[] = {
    MainCommand::AddSite,        MainCommand::AddFolder,      MainCommand::Edit,
    MainCommand::Delete,         MainCommand::Import,         MainCommand::Paste,
    MainCommand::AddCategory,    MainCommand::RenameCategory, MainCommand::RemoveCategory,
    MainCommand::FindDuplicates, MainCommand::FindDeadLinks,  MainCommand::Reload,
};

// A probe that takes longer than this has no answer worth waiting for.
constexpr std::chrono::seconds kProbeCap{15};

}  // namespace

OfflineView::OfflineView(MainActions& actions, FavoritesPanel& panel, AppContext& context,
                         std::int64_t savedAt, QWidget* parent)
    : QFrame(parent),
      actions_(actions),
      panel_(panel),
      context_(context),
      probeContext_(std::make_unique<QObject>()) {
    setObjectName(QStringLiteral("OfflineBanner"));
    setAccessibleName(Ko("오프라인 안내"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xFF, 0xF1, 0xCC));
    colours.setColor(QPalette::WindowText, QColor(0x5A, 0x3A, 0x00));
    setPalette(colours);

    // The accessible name is copied from the text once, so it carries the saved time as well.
    lblOffline_ = new QLabel(BannerText(savedAt), this);
    lblOffline_->setObjectName(QStringLiteral("lblOffline"));
    lblOffline_->setTextFormat(Qt::PlainText);
    lblOffline_->setWordWrap(true);
    lblOffline_->setFont(SkinFont(9, true));
    lblOffline_->setAccessibleName(lblOffline_->text());

    lblServiceBack_ = new QLabel(Ko("서비스가 다시 응답합니다. 로그인하면 서비스에서 목록을 "
                                    "다시 불러옵니다."),
                                 this);
    lblServiceBack_->setObjectName(QStringLiteral("lblServiceBack"));
    lblServiceBack_->setTextFormat(Qt::PlainText);
    lblServiceBack_->setWordWrap(true);
    lblServiceBack_->setAccessibleName(lblServiceBack_->text());
    lblServiceBack_->hide();

    // Hidden until a probe succeeds.
    imgRealLogin_ = new ImageButton(
        CaptionButtonPictures(Ko("서비스에 로그인"), 110, 26, ButtonStyle::Primary), this);
    imgRealLogin_->setObjectName(QStringLiteral("imgRealLogin"));
    imgRealLogin_->setAccessibleName(Ko("서비스에 로그인"));
    imgRealLogin_->setToolTip(Ko("로그인 창으로 돌아가 서비스에 로그인합니다"));
    imgRealLogin_->hide();
    // The offer leads out of the view; the requests the window holds do
    // not keep it from the user.
    LetThroughHeldInput(imgRealLogin_);
    // Only forwarded as RealLoginRequested; leaving the view is up to whoever listens.
    connect(imgRealLogin_, &ImageButton::clicked, this, &OfflineView::RealLoginRequested);

    // Offered all along: the user who knows the network is back need not
    // wait for the next quiet probe.
    imgReconnect_ = new ImageButton(CaptionButtonPictures(Ko("지금 다시 연결"), 110, 26), this);
    imgReconnect_->setObjectName(QStringLiteral("imgReconnect"));
    imgReconnect_->setAccessibleName(Ko("지금 다시 연결"));
    imgReconnect_->setToolTip(Ko("서비스가 다시 응답하는지 지금 확인합니다"));
    LetThroughHeldInput(imgReconnect_);
    connect(imgReconnect_, &ImageButton::clicked, this, &OfflineView::imgReconnect_Click);
    lblReconnect_ = new QLabel(this);
    lblReconnect_->setObjectName(QStringLiteral("lblReconnect"));
    lblReconnect_->setTextFormat(Qt::PlainText);
    lblReconnect_->setWordWrap(true);
    lblReconnect_->setAccessibleName(Ko("다시 연결 결과"));
    lblReconnect_->hide();

    // A successful probe hides the result label before showing the service-back label, so those
    // two never show together afterwards.
    auto* backRow = new QHBoxLayout;
    backRow->addWidget(lblServiceBack_, 1);
    backRow->addWidget(lblReconnect_, 1);
    backRow->addWidget(imgReconnect_, 0, Qt::AlignVCenter);
    backRow->addWidget(imgRealLogin_, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(lblOffline_);
    layout->addLayout(backRow);

    // Commands are held back before the first probe is scheduled, so the view is read-only from
    // the start.
    HoldBackEditing();
    probeTimer_ = new QTimer(this);
    probeTimer_->setSingleShot(true);
    // The timer is single-shot, and each finished probe decides whether to arm it again.
    connect(probeTimer_, &QTimer::timeout, this, [this] { Detach(Probe()); });
    ScheduleProbe();
}

OfflineView::~OfflineView() = default;

// Seconds since the epoch become local time as year-month-day hour:minute. For example, 0 gives
// 1970-01-01 09:00 in a UTC+9 zone.
QString OfflineView::BannerText(std::int64_t savedAt) {
    const QString when = QDateTime::fromSecsSinceEpoch(savedAt).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm"));
    return Ko("오프라인: 서비스에 연결할 수 없어 마지막으로 불러온 목록을 보여 줍니다 (%1)")
        .arg(when);
}

QString OfflineView::HeldBackReason() {
    return Ko("오프라인 보기에서는 바꿀 수 없습니다: 서비스에 연결되어 있지 않습니다.");
}

// Every held command and the tree's status tip share the same reason text.
void OfflineView::HoldBackEditing() {
    for (MainCommand command : kHeldBack)
        actions_.HoldBack(command, HeldBackReason());
    panel_.tvList()->SetReadOnly(true);
    panel_.tvList()->setStatusTip(HeldBackReason());
}

// Stopping the timer first keeps a scheduled beat from starting another probe right after this
// one.
void OfflineView::ProbeNow() {
    probeTimer_->stop();
    Detach(Probe());
}

// Once the service has answered, the button only moves focus to the login offer.
void OfflineView::imgReconnect_Click() {
    if (serviceBack_) {
        imgRealLogin_->setFocus();
        return;
    }
    userAsked_ = true;
    const QString trying = Ko("서비스에 연결해 보는 중...");
    lblReconnect_->setText(trying);
    lblReconnect_->setAccessibleName(trying);
    lblReconnect_->show();
    // Stays disabled until the probe ends; Probe enables it again whatever the outcome.
    imgReconnect_->setEnabled(false);
    // A quiet probe under way is the one the user waits for.
    if (!probing_)
        ProbeNow();
}

// After the service has answered there are no more beats. The wait depends on attempt_, which each
// finished probe raises by one.
void OfflineView::ScheduleProbe() {
    if (serviceBack_)
        return;
    probeTimer_->start(ProbeWait(attempt_));
}

// Returns at once if a probe is already running or the service is back.
Task<void> OfflineView::Probe() {
    if (probing_ || serviceBack_)
        co_return;
    probing_ = true;
    RequestOptions options;
    options.holdsInput = false;
    options.totalCap = kProbeCap;
    // The version file needs no session and says nothing of the account.
    auto asking = AskService(
        probeContext_.get(), context_.service,
        [](const ServiceClient& service) {
            return service.GetFile("/" + std::string(kVersionFile));
        },
        options);
    // probing_ stays set across this await, so timer beats and clicks during the request start
    // nothing new.
    const std::string answer = co_await asking;
    probing_ = false;
    ++attempt_;
    // Reads and clears the user's request in one step, so only the probe the user waited for
    // reports its result.
    const bool told = std::exchange(userAsked_, false);
    imgReconnect_->setEnabled(true);
    // A failure is written to the result label only when the user asked; a quiet failure only
    // schedules the next beat.
    if (!ServiceAnswered(answer)) {
        if (told) {
            const QString still =
                Ko("아직 서비스에 연결할 수 없습니다 (%1). 잠시 뒤에 다시 해 보세요.")
                    .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
            lblReconnect_->setText(still);
            lblReconnect_->setAccessibleName(still);
        }
        ScheduleProbe();
        co_return;
    }
    // Success is final: serviceBack_ stops any further scheduling and probing.
    serviceBack_ = true;
    lblReconnect_->hide();
    lblServiceBack_->show();
    imgRealLogin_->show();
    if (told)
        imgRealLogin_->setFocus();
    emit ServiceAnswers();
}

}  // namespace fav

/*
 * Lists the sessions the service reports for this account and lets the user end one other session,
 * or every session but this PC's. Each button handler detaches a coroutine. busy_ disables the
 * action buttons while a request is out. shown_ holds the parsed lines in the same order as the
 * tree's rows, so a row index picks its session. After a successful end, Refresh reads the list
 * again before the status line reports the new count.
 */
#include "app/session_list_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/account_answer.h"
#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/plain_text.h"
#include "app/prompts.h"
#include "service/operations.h"

namespace fav {
namespace {

// kColumns is the column count; it also sets where the per-column resize loop in Show stops.
enum Column { kWho, kAddress, kFirstLogin, kLastUse, kProgram, kColumns };

// The service sends 0 or less for a time it does not know; such a time is shown as unknown instead
// of as the epoch.
QString Time(std::int64_t seconds) {
    if (seconds <= 0)
        return Ko("알 수 없음");
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    return QLocale(QLocale::Korean).toString(local, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The service's words for the program, in the user's: this program's own
// name and version, or what another one sent.
QString Program(const std::string& client) {
    // The bytes are taken as Latin-1, so any byte gives some character. Example: "favorite/x" has
    // a 9-character prefix, so mid(9) leaves "x" and it shows as this program's name with "x".
    const QString text = QString::fromLatin1(client.data(), static_cast<qsizetype>(client.size()));
    if (text.isEmpty())
        return Ko("알 수 없음");
    if (text.startsWith(QLatin1String("favorite/")))
        return Ko("즐겨찾기 %1").arg(text.mid(9));
    return text;
}

QPushButton* Button(QWidget* parent, const char* objectName, const char* caption) {
    auto* button = new QPushButton(Ko(caption), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(Ko(caption));
    // Without autoDefault, Enter in the list does not press whichever button last had focus.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

SessionListDialog::SessionListDialog(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName(QStringLiteral("SessionListDialog"));
    setWindowTitle(Ko("로그인한 PC"));
    setAccessibleName(Ko("로그인한 PC"));

    lblIntro_ = new QLabel(
        Ko("이 계정으로 로그인해 있는 PC입니다. 모르는 PC가 있으면 로그아웃시키고 비밀번호를 "
           "바꾸세요."),
        this);
    lblIntro_->setTextFormat(Qt::PlainText);
    lblIntro_->setWordWrap(true);
    lstSessions_ = new QTreeWidget(this);
    lstSessions_->setObjectName(QStringLiteral("lstSessions"));
    lstSessions_->setAccessibleName(Ko("로그인한 PC 목록"));
    lstSessions_->setColumnCount(kColumns);
    lstSessions_->setHeaderLabels(
        {Ko("PC"), Ko("주소"), Ko("처음 로그인"), Ko("마지막 사용"), Ko("프로그램")});
    lstSessions_->setRootIsDecorated(false);
    lstSessions_->setAllColumnsShowFocus(true);
    lstSessions_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstSessions_->header()->setStretchLastSection(true);
    lstSessions_->setMinimumHeight(160);
    lblIntro_->setBuddy(lstSessions_);
    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName(QStringLiteral("lblSessionsStatus"));
    ShowAsPlainText(*lblStatus_);
    lblStatus_->setWordWrap(true);
    lblStatus_->setAccessibleName(Ko("상태"));

    cmdRefresh_ = Button(this, "cmdRefreshSessions", "새로 고침");
    cmdEndSelected_ = Button(this, "cmdEndSelectedSession", "선택한 PC 로그아웃");
    cmdEndOthers_ = Button(this, "cmdEndOtherSessions", "이 PC 말고 모두 로그아웃");
    cmdClose_ = Button(this, "cmdCloseSessions", "닫기");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdRefresh_);
    buttons->addStretch();
    buttons->addWidget(cmdEndSelected_);
    buttons->addWidget(cmdEndOthers_);
    buttons->addWidget(cmdClose_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblIntro_);
    layout->addWidget(lstSessions_, 1);
    layout->addWidget(lblStatus_);
    layout->addLayout(buttons);
    setMinimumSize(640, 320);

    connect(cmdRefresh_, &QPushButton::clicked, this, &SessionListDialog::cmdRefresh_Click);
    connect(cmdEndSelected_, &QPushButton::clicked, this, &SessionListDialog::cmdEndSelected_Click);
    connect(cmdEndOthers_, &QPushButton::clicked, this, &SessionListDialog::cmdEndOthers_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstSessions_, &QTreeWidget::itemSelectionChanged, this,
            &SessionListDialog::SelectionChanged);
    // Called before anything is listed, so that shown_ is still empty and both end buttons start
    // disabled. Refresh then reads the list at once.
    SetBusy(false);
    lstSessions_->setFocus();
    Detach(Refresh());
}

void SessionListDialog::SetBusy(bool busy) {
    busy_ = busy;
    cmdRefresh_->setEnabled(!busy);
    // Ending the others needs at least one session besides this PC's, so it takes more than one
    // line shown.
    cmdEndOthers_->setEnabled(!busy && shown_.size() > 1);
    SelectionChanged();
}

void SessionListDialog::SelectionChanged() {
    // This PC leaves by the logout command, not from here.
    QTreeWidgetItem* item = lstSessions_->currentItem();
    // The current item counts only while it is also selected, so a cleared selection gives -1 and
    // disables the button.
    const int row =
        item != nullptr && item->isSelected() ? lstSessions_->indexOfTopLevelItem(item) : -1;
    const bool other =
        row >= 0 && static_cast<std::size_t>(row) < shown_.size() && !shown_[row].current;
    cmdEndSelected_->setEnabled(!busy_ && other);
}

void SessionListDialog::Show(const std::vector<SessionLine>& sessions) {
    // shown_ is replaced before the rows are rebuilt, so row indices and shown_ stay in step for
    // SelectionChanged and EndSelected.
    shown_ = sessions;
    lstSessions_->clear();
    for (const SessionLine& session : sessions) {
        auto* item = new QTreeWidgetItem(lstSessions_);
        item->setText(kWho, session.current ? Ko("이 PC") : Ko("다른 PC"));
        item->setText(kAddress,
                      QString::fromLatin1(session.address.data(),
                                          static_cast<qsizetype>(session.address.size())));
        item->setText(kFirstLogin, Time(session.createdSeconds));
        item->setText(kLastUse, Time(session.lastUsedSeconds));
        item->setText(kProgram, Program(session.client));
    }
    // The last column is not sized to its contents, because the header stretches it over the
    // remaining width.
    for (int column = 0; column < kColumns - 1; ++column)
        lstSessions_->resizeColumnToContents(column);
    lblStatus_->setText(Ko("로그인한 PC: %1대").arg(sessions.size()));
}

bool SessionListDialog::TellFailure(AccountCareOutcome outcome, std::string_view answer,
                                    const QString& what) {
    // For NoSession nothing is shown and false is returned. Any other outcome puts the same text
    // in the status line and in a message box.
    if (outcome == AccountCareOutcome::NoSession)
        return false;
    const QString problem = AccountAnswerProblem(outcome, answer, what);
    lblStatus_->setText(problem);
    context_.prompts->ShowMessage(this, problem, MessageIcon::Exclamation);
    return true;
}

void SessionListDialog::cmdRefresh_Click() {
    // Re-checked here as well as by the disabled button, so that no second request starts while
    // one is out.
    if (!busy_)
        Detach(Refresh());
}

void SessionListDialog::cmdEndSelected_Click() {
    if (!busy_ && cmdEndSelected_->isEnabled())
        Detach(EndSelected());
}

void SessionListDialog::cmdEndOthers_Click() {
    if (!busy_ && cmdEndOthers_->isEnabled())
        Detach(EndOthers());
}

Task<void> SessionListDialog::Refresh() {
    SetBusy(true);
    lblStatus_->setText(Ko("목록을 읽는 중입니다…"));
    auto reading = AskService(this, context_.service, [](const ServiceClient& service) {
        return service.Call(Op::SessionList, {});
    });
    const std::string answer = co_await reading;
    // This runs before Show, when shown_ is still the old list. The SetBusy after Show re-enables
    // the end-others button for the new count.
    SetBusy(false);
    if (const auto sessions = ParseSessionList(answer)) {
        Show(*sessions);
        SetBusy(false);
        co_return;
    }
    AccountCareOutcome outcome = ClassifyAccountCareAnswer(answer);
    if (outcome == AccountCareOutcome::Done)
        outcome = AccountCareOutcome::Failed;  // "OK" with no list in it
    // A failed read leaves the previous list and shown_ as they were.
    TellFailure(outcome, answer, Ko("목록을 읽지"));
}

Task<void> SessionListDialog::EndSelected() {
    // The row comes from the current item, and is checked again against shown_ and this PC in case
    // the list changed since the button was enabled.
    const int row = lstSessions_->indexOfTopLevelItem(lstSessions_->currentItem());
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size() || shown_[row].current)
        co_return;
    // Copied so the job on the transfer thread holds its own string and reads nothing of the
    // window's.
    const std::string handle = shown_[row].handle;
    SetBusy(true);
    auto ending = AskService(this, context_.service, [handle](const ServiceClient& service) {
        return service.Call(Op::EndSession, {handle});
    });
    const std::string answer = co_await ending;
    SetBusy(false);
    AccountCareOutcome outcome = ClassifyAccountCareAnswer(answer);
    // Gone meanwhile (ended elsewhere or expired): the list read again says so.
    if (answer.starts_with("ERROR no such session"))
        outcome = AccountCareOutcome::Done;
    if (outcome != AccountCareOutcome::Done) {
        TellFailure(outcome, answer, Ko("로그아웃시키지"));
        co_return;
    }
    // Awaited as a named task, so the message below is written only after the reread list has
    // reset shown_ and its count is the new one.
    Task<void> refreshing = Refresh();
    co_await refreshing;
    lblStatus_->setText(Ko("선택한 PC를 로그아웃시켰습니다. 로그인한 PC: %1대").arg(shown_.size()));
}

Task<void> SessionListDialog::EndOthers() {
    SetBusy(true);
    auto ending = AskService(this, context_.service, [](const ServiceClient& service) {
        return service.Call(Op::EndOtherSessions, {});
    });
    const std::string answer = co_await ending;
    SetBusy(false);
    const AccountCareOutcome outcome = ClassifyAccountCareAnswer(answer);
    if (outcome != AccountCareOutcome::Done) {
        TellFailure(outcome, answer, Ko("로그아웃시키지"));
        co_return;
    }
    // As in EndSelected, the count reported below is taken from the list read again after the end.
    Task<void> refreshing = Refresh();
    co_await refreshing;
    lblStatus_->setText(
        Ko("이 PC 말고 모두 로그아웃시켰습니다. 로그인한 PC: %1대").arg(shown_.size()));
}

}  // namespace fav

#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/request_task.h"
#include "service/account_care.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace fav {

struct AppContext;

// "로그인한 PC": the account's live sessions as the service lists them, this
// PC marked, each with its address, first login, last use and program.
// "선택한 PC 로그아웃" ends the chosen other PC's session, "이 PC 말고 모두
// 로그아웃" every one but this PC's; the list is read again after each.
// What the service tells is shown as plain text.
class SessionListDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionListDialog)

public:
    SessionListDialog(AppContext& context, QWidget* parent);

    // The buttons, for the keys and the tests alike.
    void cmdRefresh_Click();
    void cmdEndSelected_Click();
    void cmdEndOthers_Click();

    // The sessions shown now, in the list's order.
    const std::vector<SessionLine>& Shown() const { return shown_; }

private:
    Task<void> Refresh();
    Task<void> EndSelected();
    Task<void> EndOthers();
    void Show(const std::vector<SessionLine>& sessions);
    void SetBusy(bool busy);
    void SelectionChanged();
    // Tells an answer that did nothing; false when it ended the session
    // (the logout closes this dialog).
    bool TellFailure(AccountCareOutcome outcome, std::string_view answer, const QString& what);

    AppContext& context_;
    QLabel* lblIntro_;
    QTreeWidget* lstSessions_;
    QLabel* lblStatus_;
    QPushButton* cmdRefresh_;
    QPushButton* cmdEndSelected_;
    QPushButton* cmdEndOthers_;
    QPushButton* cmdClose_;
    std::vector<SessionLine> shown_;
    bool busy_ = false;
};

}  // namespace fav

#pragma once

#include <QPointer>
#include <QString>
#include <vector>

#include "app/request_task.h"
#include "app/skinned_dialog.h"
#include "link_check/link_check.h"
#include "link_check/link_fixes.h"
#include "link_check/link_report.h"
#include "main/main_window_parts.h"
#include "model/site_info.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace fav {

class ImageButton;

// One checked site, and what an address change needs to keep the rest of it.
struct DeadLinkSite {
    CheckedSite checked;
    siteinfo info;  // every text as stored, deciphered
};

// The command "끊어진 링크 찾기": the user picks the shown category or all of
// them (and whether addresses of the own network may be asked), starts the
// check, and watches a progress row with a cancel while each site's result
// joins the list, the ones that need attention first. Ticked sites are
// removed, or changed to the address they moved to, through the service;
// the list can be copied or saved. The service takes part only in reading
// the categories and in the fixes: the sites are asked from this computer.
class frmDeadLinks final : public SkinnedDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmDeadLinks)

public:
    // `options` gives the check's limits (tests also its resolver seam);
    // the window adds the cancel, the own-network choice and the report.
    frmDeadLinks(MainWindowParts main, LinkCheckOptions options);
    ~frmDeadLinks() override;

    void imgStart_Click();
    void imgCancel_Click();
    void imgDelete_Click();
    Task<void> SaveList();
    void imgUpdate_Click();
    void imgCopy_Click();
    void imgSave_Click();

    QString ListText() const;
    bool Checking() const { return checking_; }
    // The sites of the last check as listed, in list order.
    std::vector<const DeadLinkSite*> Listed() const;

    // While fixes are sent, a close stops the run instead: the tree must
    // still follow what the service did by then.
    void done(int result) override;

signals:
    void CheckEnded();
    void FixesEnded();

protected:
    void EscapePressed() override;

private:
    Task<void> RunCheck(bool allCategories, bool ownNetwork);
    Task<std::vector<DeadLinkSite>> GatherSites(bool allCategories);
    Task<void> ApplyFixes(LinkFix::Kind kind);
    void AddRow(std::size_t site);
    void ShowSummary(const QString& text);
    void TellTickChanged(QTreeWidgetItem* row, int column);
    void FitColumns();
    void SetChecking(bool checking);
    std::vector<std::size_t> TickedSites() const;

    MainWindowParts main_;
    LinkCheckOptions options_;
    std::vector<DeadLinkSite> sites_;
    bool checking_ = false;
    bool fixing_ = false;
    // The user's cancel while the categories are read, before the check.
    bool cancelRequested_ = false;
    std::size_t attentionRows_ = 0;
    // What the progress row's cancel stops.
    QPointer<Request> running_;

    QRadioButton* optShown_;
    QRadioButton* optAll_;
    QCheckBox* chkOwnNetwork_;
    ImageButton* imgStart_;
    QWidget* progressRow_;
    QLabel* lblProgress_;
    QProgressBar* pbProgress_;
    ImageButton* imgCancel_;
    QLabel* lblSummary_;
    QTreeWidget* lstLinks_;
    ImageButton* imgDelete_;
    ImageButton* imgUpdate_;
    ImageButton* imgCopy_;
    ImageButton* imgSave_;
};

// The command: the window above over the main window, modal.
void ShowDeadLinkCheck(const MainWindowParts& main);

}  // namespace fav

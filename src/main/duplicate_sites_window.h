#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/request_task.h"
#include "app/skinned_dialog.h"
#include "exchange/duplicate_sites.h"
#include "main/main_window_parts.h"

class QLabel;
class QTreeWidget;

namespace fav {

// The sites of the shown category that share an address, one group per
// address, every site after the first of its group ticked. "선택한 사이트
// 삭제" removes the ticked ones through the service after asking, and the
// tree follows.
class frmDuplicateSites final : public SkinnedDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmDuplicateSites)

public:
    frmDuplicateSites(MainWindowParts main, std::int32_t category,
                      std::vector<DuplicateGroup> groups);

    // The indices of the ticked sites, in list order.
    std::vector<std::int32_t> Ticked() const;
    // Asks, then removes the ticked sites; the removal runs on after the
    // click, and the dialog closes once the service has answered.
    void imgDelete_Click();
    Task<void> DeleteTicked();

private:
    MainWindowParts main_;
    std::int32_t category_;
    QTreeWidget* lstDuplicates_;
    // Each listed site's revision when the window opened: a removal is
    // based on it, so a site another PC changed since stays.
    std::unordered_map<std::int32_t, std::int64_t> bases_;
    // Tells how far the removal got while it runs.
    QLabel* lblProgress_;
};

// The command "중복 사이트 찾기": the dialog above for the shown category, or
// a message that no two of its sites share an address.
void ShowDuplicateSites(const MainWindowParts& main);

}  // namespace fav

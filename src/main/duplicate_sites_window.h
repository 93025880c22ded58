#pragma once

#include <cstdint>
#include <vector>

#include "app/skinned_dialog.h"
#include "exchange/duplicate_sites.h"

class QTreeWidget;

namespace fav {

class frmMain;

// The sites of the shown category that share an address, one group per
// address, every site after the first of its group ticked. "선택한 사이트
// 삭제" removes the ticked ones through the service after asking, and the
// tree follows.
class frmDuplicateSites final : public SkinnedDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmDuplicateSites)

public:
    frmDuplicateSites(frmMain& main, std::int32_t category, std::vector<DuplicateGroup> groups);

    // The indices of the ticked sites, in list order.
    std::vector<std::int32_t> Ticked() const;
    void imgDelete_Click();

private:
    frmMain& main_;
    std::int32_t category_;
    QTreeWidget* lstDuplicates_;
};

// The command "중복 사이트 찾기": the dialog above for the shown category, or
// a message that no two of its sites share an address.
void ShowDuplicateSites(frmMain& main);

}  // namespace fav

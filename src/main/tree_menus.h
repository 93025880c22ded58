#pragma once

#include <QString>
#include <array>
#include <map>

class QAction;
class QMenu;
class QWidget;

namespace fav {

// One numbered command of the top menu and the tree's pop-up menu.
struct TreeCommandItem {
    int index;
    const char* menuName;  // the pop-up item's object name
    const char* caption;
};

// The tree's commands in their order. Settings (7) is not among them: it is a
// top-menu button and a tray-menu item, never in the tree's pop-up menu.
inline constexpr std::array<TreeCommandItem, 6> kTreeCommandItems{{
    {0, "mnuAddSite", "사이트 추가"},
    {1, "mnuAddFolder", "폴더 추가"},
    {2, "mnuEdit", "편집"},
    {3, "mnuDelete", "삭제"},
    {4, "mnuImport", "즐겨찾기 가져오기"},
    {5, "mnuExport", "즐겨찾기 내보내기"},
}};

// mnuTreePopup "트리 팝업": the commands above, then "복사" and "붙여넣기".
struct TreePopup {
    QMenu* menu = nullptr;
    std::map<int, QAction*> commands;
    QAction* copy = nullptr;
    QAction* paste = nullptr;
};
TreePopup BuildTreePopup(QWidget* parent);

}  // namespace fav

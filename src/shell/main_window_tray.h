#pragma once

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace fav {

class clsSysTray;

// The main window's tray icon: bound to the window and showing its icon, with
// no tip. The icon does not restore the window by itself: `restore` (the
// window's own handler, which also takes the icon away) runs on a double
// click, and a right press opens `trayPopup` at the mouse.
std::unique_ptr<clsSysTray> CreateMainWindowTray(QWidget& window, QMenu& trayPopup,
                                                 std::function<void()> restore);

}  // namespace fav

/*
 * Creates a tray icon bound to the window and showing its icon, and wires the icon's double click
 * to `restore` and its right press to popping up the menu at the cursor.
 */
#include "shell/main_window_tray.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "shell/sys_tray.h"

namespace fav {

std::unique_ptr<clsSysTray> CreateMainWindowTray(QWidget& window, QMenu& trayPopup,
                                                 std::function<void()> restore) {
    auto tray = std::make_unique<clsSysTray>();
    tray->SetSourceWindow(&window);
    // Turned off so the tray does not restore the window and hide the icon by itself before
    // `restore` runs.
    tray->SetDefaultDblClk(false);
    tray->ChangeIcon(window.windowIcon());
    QObject::connect(tray.get(), &clsSysTray::LButtonDblClk, &window, std::move(restore));
    QObject::connect(tray.get(), &clsSysTray::RButtonDown, &trayPopup,
                     [menu = QPointer<QMenu>(&trayPopup)] {
                         // Opened, not run: a click on the icon while it is
                         // up moves it there.
                         if (menu != nullptr)
                             menu->popup(QCursor::pos());
                     });
    return tray;
}

}  // namespace fav

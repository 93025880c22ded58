/*
 * Sets and restores Qt's application-wide override cursor, in matching pairs, and does nothing at
 * all when the windows run on Wayland.
 */
#include "platform/busy_cursor.h"

#include <QApplication>
#include <QCursor>

#include "platform/window_activation.h"

namespace fav {

void ShowBusyCursor(Qt::CursorShape shape) {
    if (!WindowsOnWayland())
        QApplication::setOverrideCursor(QCursor(shape));
}

void HideBusyCursor() {
    if (!WindowsOnWayland())
        QApplication::restoreOverrideCursor();
}

}  // namespace fav

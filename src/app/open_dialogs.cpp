#include "app/open_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QWidget>

namespace fav {
namespace {

void Cancel(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
    // A window that refuses to close still must not stay over the login
    // form; hiding it also ends its modal loop.
    if (window->isVisible())
        window->hide();
}

}  // namespace

void CloseOpenDialogs() {
    // Each round closes the innermost one: a menu over a dialog over
    // another. The bound only guards against a window that reopens itself.
    for (int round = 0; round < 64; ++round) {
        QWidget* innermost = QApplication::activePopupWidget();
        if (innermost == nullptr)
            innermost = QApplication::activeModalWidget();
        if (innermost == nullptr)
            break;
        Cancel(innermost);
    }
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible() &&
            (qobject_cast<QDialog*>(window) != nullptr || qobject_cast<QMenu*>(window) != nullptr))
            Cancel(window);
    }
}

}  // namespace fav

/*
 * Holds the window operations the forms share. ShowDialog reparents the dialog to its owner and
 * returns an awaiter whose start function shows the dialog and wires its finished signal, once, to
 * the awaiting command. OpenDialog runs the same through a detached coroutine that deletes the
 * dialog afterwards. The top-state helpers all go through ChangeStaysOnTop, which ShowDialog uses
 * to lower a kept-on-top owner while the dialog is open and to raise it again when the dialog
 * finishes.
 */
#include "app/window_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "app/blocked_owner.h"
#include "app_core/settings.h"

namespace fav {
namespace {

bool ChangeStaysOnTop(QWidget* window, bool on) {
    if (window == nullptr)
        return false;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    QWindow* handle = window->windowHandle();
    if (handle != nullptr && window->testAttribute(Qt::WA_WState_Created)) {
        // setWindowFlags() would re-create the native window and hide it on the
        // way, which ends a running modal dialog; change the flag in place.
        window->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        window->setWindowFlags(flags);
    }
    return true;
}

}  // namespace

QWidget* FindMainWindow() {
    const auto windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.begin(), windows.end(), [](QWidget* w) {
        return w->objectName() == QLatin1String("frmMain");
    });
    return found == windows.end() ? nullptr : *found;
}

AnswerAwaiter<int> ShowDialog(QDialog& dialog, QWidget* owner) {
    if (owner == nullptr)
        owner = FindMainWindow();
    bool keepOwnerOnTop = false;
    if (owner != nullptr) {
        // Passing the dialog's own flags keeps it a separate dialog window; a plain setParent
        // would reset its flags and embed it in the owner.
        dialog.setParent(owner, dialog.windowFlags());
        dialog.setWindowIcon(owner->windowIcon());
        // This is decided now, from the owner's name and the settings at the moment of the call,
        // and carried into both lambdas by value.
        keepOwnerOnTop = owner->objectName() == QLatin1String("frmLogin") || Settings().AlwaysTop;
    }
    // The owner's going deletes the dialog first (an older child), then
    // ends the command.
    return {owner, [shown = QPointer<QDialog>(&dialog), kept = QPointer<QWidget>(owner),
                    keepOwnerOnTop](std::function<void(int)> answered) {
                // If the dialog was deleted before the awaiter starts, nothing is shown and
                // answered is never called.
                if (shown == nullptr)
                    return;
                // The owner gives up its top state first, or it could stay in front of its own
                // modal dialog.
                if (keepOwnerOnTop)
                    ClearTopmost(kept);
                // The dialog is the connection's context, so deleting it drops the handler.
                // SingleShotConnection makes sure a second finished signal cannot answer twice.
                QObject::connect(
                    shown, &QDialog::finished, shown,
                    [kept, keepOwnerOnTop, answered = std::move(answered)](int result) {
                        if (keepOwnerOnTop && kept != nullptr)
                            SetTopmost(kept);
                        answered(result);
                    },
                    Qt::SingleShotConnection);
                // With no owner at all, the dialog blocks the whole application instead of one
                // window.
                shown->setWindowModality(kept != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
                shown->show();
                KeepInFrontOfOwner(shown);
            }};
}

namespace {

Task<void> ShowUntilClosed(QDialog* dialog, QWidget* owner) {
    const QPointer<QDialog> shown(dialog);
    auto showing = ShowDialog(*dialog, owner);
    co_await showing;
    // The QPointer is null when the owner already deleted the dialog, and deleting null does
    // nothing.
    delete shown.data();
}

}  // namespace

void OpenDialog(QDialog* dialog, QWidget* owner) {
    Detach(ShowUntilClosed(dialog, owner));
}

bool SetTopmost(QWidget* window) {
    return ChangeStaysOnTop(window, true);
}

bool ClearTopmost(QWidget* window) {
    return ChangeStaysOnTop(window, false);
}

bool IsWindowMinimized(const QWidget* window) {
    return window != nullptr && window->windowState().testFlag(Qt::WindowMinimized);
}

void BringWindowToFront(QWidget* window) {
    if (window == nullptr)
        return;
    if (IsWindowMinimized(window))
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

bool StartWindowDrag(QWidget* window) {
    if (window == nullptr)
        return false;
    QWindow* handle = window->window()->windowHandle();
    // window() takes the top-level window, so a press handled by a child widget still moves the
    // whole form.
    return handle != nullptr && handle->startSystemMove();
}

void SetWindowOpacity(QWidget* window, int alpha) {
    if (window == nullptr)
        return;
    // For example, alpha 128 gives about 0.50. Out-of-range values are clamped first, so 300 is
    // opaque and -5 is fully transparent.
    window->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
}

}  // namespace fav

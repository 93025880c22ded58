#pragma once

#include <QPointer>
#include <utility>

#include "app/answer_awaiter.h"

class QDialog;
class QWidget;

namespace fav {

// The window operations every form uses. A null window is refused quietly
// (false, or nothing).

// Opens `dialog` window-modal over `owner` (frmMain when none is given) with
// the owner's icon, and hands a command its result (co_await it). The login
// form is always kept on top, and the owner is kept on top when the settings
// say so; either drops its top state while the dialog is open, so the dialog
// can come in front, and gets it back afterwards. The dialog becomes the
// owner's child: hold it with OwnedDialog, as the owner's going deletes it
// and ends the awaiting command.
AnswerAwaiter<int> ShowDialog(QDialog& dialog, QWidget* owner);

// Opens `dialog` as ShowDialog does, for nobody to wait on; it is deleted at
// its end (or with its owner).
void OpenDialog(QDialog* dialog, QWidget* owner);

// A dialog a command holds in its frame: deleted with the frame, unless its
// owner went first and took it along.
template <typename D>
class OwnedDialog final {
public:
    template <typename... Args>
    explicit OwnedDialog(Args&&... args) : dialog_(new D(std::forward<Args>(args)...)) {}
    ~OwnedDialog() { delete dialog_.data(); }
    OwnedDialog(const OwnedDialog&) = delete;
    OwnedDialog& operator=(const OwnedDialog&) = delete;

    D* get() const { return dialog_.data(); }
    D* operator->() const { return dialog_.data(); }
    D& operator*() const { return *dialog_; }

private:
    QPointer<D> dialog_;
};

bool SetTopmost(QWidget* window);
bool ClearTopmost(QWidget* window);
bool IsWindowMinimized(const QWidget* window);
// Restores a minimized window, raises it and gives it the focus.
void BringWindowToFront(QWidget* window);
// Hands the window to the window manager for moving, as a press on a title
// bar would. False where the platform cannot do that; the caller then moves
// the window itself (see WindowDragger).
bool StartWindowDrag(QWidget* window);
// 255 is opaque; smaller is more transparent.
void SetWindowOpacity(QWidget* window, int alpha);

// The top-level main window, found by its object name "frmMain".
QWidget* FindMainWindow();

}  // namespace fav

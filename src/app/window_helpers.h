#pragma once

class QDialog;
class QWidget;

namespace fav {

// The window operations every form uses. A null window is refused quietly
// (false, or nothing).

// Shows `dialog` modally over `owner` (frmMain when none is given) with the
// owner's icon. The login form is always kept on top, and the owner is kept on
// top when the settings say so; either drops its top state while the dialog is
// open, so the dialog can come in front, and gets it back afterwards.
// Returns the dialog's result.
int ShowModalDialog(QDialog& dialog, QWidget* owner);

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

#pragma once

class QWidget;

namespace fav {

// Keeps a dialog that blocks its owner from being lost: whenever the owner
// becomes the active window while the dialog is shown (the user clicked it,
// or chose it in the task bar after the dialog was minimised or went behind
// another program's window), the dialog is restored, raised and activated,
// on Wayland with an activation token the owner's activation hands on. Has
// no effect on a dialog that blocks nothing.
void KeepInFrontOfOwner(QWidget* dialog);

}  // namespace fav

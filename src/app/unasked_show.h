#pragma once

class QWidget;

namespace fav {

// For a window the program shows unasked (the login form after an automatic
// logout) while the user may be typing into another program: it is shown
// without asking the desktop for the focus, and until the user turns to it
// (a mouse press in it, or coming back to it after having left it) no key
// reaches it, so keys meant for the other program never land in its fields
// nor press its buttons. Call before the window is shown; it ends with the
// window.
void KeepKeysOutUntilAsked(QWidget* window);

}  // namespace fav

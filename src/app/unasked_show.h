#pragma once

class QWidget;

namespace fav {

// For a window the program shows unasked (the login form after an automatic
// logout): the keys that arrive in the first half second after it is shown
// are dropped, as they may be the end of what the user was typing into
// another program and must not land in its fields nor press its buttons;
// later keys, and any after a click on it, reach it as any window's do. Call
// before the window is shown; it ends with the window, that half second or
// the click.
void DropFirstKeysOf(QWidget* window);

}  // namespace fav

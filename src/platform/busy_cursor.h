#pragma once

#include <Qt>

namespace fav {

// The busy cursor over every window of the program while it waits, on and
// off in pairs. Not on Wayland: Qt 6.4's Wayland backend animates the busy
// shapes of the cursor theme on a timer of its own and has crashed there
// (with WAYLAND_DEBUG set, right after a login); the windows' own busy texts
// tell the wait instead.
void ShowBusyCursor(Qt::CursorShape shape);
void HideBusyCursor();

}  // namespace fav

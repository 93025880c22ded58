#pragma once

namespace fav {

// Whether this desktop shows a window's opacity: X11 only with a
// compositing manager running; Wayland (through Qt 6.4) and other platforms
// not at all.
bool DesktopShowsWindowOpacity();

}  // namespace fav

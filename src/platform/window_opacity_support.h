#pragma once

namespace fav {

// Whether this desktop shows a window's opacity: Wayland always does, X11
// only with a compositing manager running, other platforms not at all.
bool DesktopShowsWindowOpacity();

}  // namespace fav

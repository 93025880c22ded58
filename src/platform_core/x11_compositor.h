#pragma once

namespace fav {

// True when a compositing manager runs on the X11 display of $DISPLAY (it
// owns the _NET_WM_CM_S selection of the default screen): only then does a
// window's opacity show. False without an X11 display.
bool X11DesktopComposites();

}  // namespace fav

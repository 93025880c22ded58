/*
 * Opens `display` with Xlib and reports whether any client owns the screen-0 tray selection; an
 * unopenable display counts as none.
 */
#include "tray_owner.h"

#include <X11/Xlib.h>

namespace fav::testing {

bool TrayRuns(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr)
        return false;
    const Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
    const bool owned = XGetSelectionOwner(x, selection) != 0;
    XCloseDisplay(x);
    return owned;
}

}  // namespace fav::testing

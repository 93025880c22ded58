/*
 * Opens a short-lived connection to $DISPLAY and asks whether the default screen's compositing
 * selection has an owner. The unique_ptr's deleter closes the connection on every return.
 */
#include "platform_core/x11_compositor.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace fav {

bool X11DesktopComposites() {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr),
                                                              &XCloseDisplay);
    if (!display)
        return false;
    // Screen 0 gives "_NET_WM_CM_S0".
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
    const Atom atom = XInternAtom(display.get(), selection.c_str(), False);
    return atom != None && XGetSelectionOwner(display.get(), atom) != None;
}

}  // namespace fav

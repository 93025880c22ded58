#pragma once

#include <memory>

#include "app_core/idle_check.h"

namespace fav {

// The idle check's probe for this desktop: system-wide on X11; elsewhere (a
// Wayland session) the program's own input only, which the log says once.
// Needs the application object.
std::unique_ptr<InputProbe> MakeDesktopInputProbe();

}  // namespace fav

#pragma once

#include <string>

namespace fav::testing {

// Whether a notification area owns the tray selection of screen 0 on
// `display`. Apart from the Qt tests: Xlib's macros break Qt's headers.
bool TrayRuns(const std::string& display);

}  // namespace fav::testing

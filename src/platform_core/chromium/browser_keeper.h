#pragma once

#include <filesystem>

#include "system/unique_fd.h"

namespace fav {

// Lets a Chromium run on after the client ends. The browser quits when its
// DevTools socket closes, which the client's exit would do; a small process
// of its own session takes the socket over, reads what the browser still
// says until the browser has gone, and then removes the profile folder.
// False when that process could not be started: the socket is then closed
// and the profile left for a later run to remove.
bool HandBrowserToKeeper(UniqueFd devToolsSocket, const std::filesystem::path& profile);

}  // namespace fav

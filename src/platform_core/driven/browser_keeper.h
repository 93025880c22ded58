#pragma once

#include <filesystem>

#include "system/unique_fd.h"

namespace fav {

// Lets a browser run on after the client ends, and removes its profile once
// it has gone. `browserEnd` is the client's end of what the browser holds
// open for its whole life: Chromium's DevTools socket, which it quits on when
// it closes, or the pipe Firefox writes its output to. A small process of its
// own session takes that end over, reads what the browser still says until
// the browser has gone, and then removes the profile folder. False when that
// process could not be started: `browserEnd` is then closed and the profile
// left for a later run to remove.
bool HandBrowserToKeeper(UniqueFd browserEnd, const std::filesystem::path& profile);

}  // namespace fav

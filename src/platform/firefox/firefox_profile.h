#pragma once

#include <filesystem>
#include <string>

#include "platform_core/driven/profile_folder.h"

namespace fav {

// The preferences every profile of ours starts with (the lines of user.js):
// no password saving or form history, so a login the client fills in is
// never stored by the browser; no telemetry, crash reports, studies, update
// or add-on checks, safe-browsing lists, captive-portal or connectivity
// probes, prefetching, and no first-run or what's-new pages. The browser
// still loads whatever the user opens; on its own it contacts nothing.
std::string FirefoxPreferences();

// The profile the client's Firefox runs with: a folder of its own, readable
// by the user only (mode 0700), holding user.js with FirefoxPreferences()
// and any `extraPreferences` lines after them. Removed when this object goes
// unless released; a folder that an earlier run left behind is removed by
// the next one, unless a Firefox still runs on it.
class FirefoxProfile final : public ProfileFolder {
public:
    // Creates the folder under `parent` (created with mode 0700 when
    // missing). Throws BrowserError when it cannot.
    FirefoxProfile(const std::filesystem::path& parent, const std::string& extraPreferences);

    // Removes the Firefox profiles under `parent` that earlier runs left
    // behind and no browser uses any more, whichever browser this run uses.
    static void RemoveLeftovers(const std::filesystem::path& parent);
};

}  // namespace fav

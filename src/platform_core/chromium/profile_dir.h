#pragma once

#include <filesystem>

#include "platform_core/driven/profile_folder.h"

namespace fav {

// The browser profile the client's Chromium runs with: a folder of its own,
// readable by the user only (mode 0700), removed again when this object goes.
// A folder that an earlier run left behind is removed by the next one, unless
// a browser still runs on it.
// The profile switches off Chromium's password saving and form autofill, so
// a login the client fills in is never stored by the browser.
class ProfileDir final : public ProfileFolder {
public:
    // Creates the folder under `parent` (created with mode 0700 when
    // missing). Throws BrowserError when it cannot.
    explicit ProfileDir(const std::filesystem::path& parent);

    // $XDG_CACHE_HOME/favorite (default ~/.cache/favorite), or the system's
    // temporary folder when there is no home.
    static std::filesystem::path DefaultParent();

    // Removes the profiles under `parent` that earlier runs left behind (a
    // crash, a kill) and no browser uses any more: the pages, cookies and
    // cache of a crashed client's browser do not wait for its next browser
    // start to go.
    static void RemoveLeftovers(const std::filesystem::path& parent);
};

}  // namespace fav

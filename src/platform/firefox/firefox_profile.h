#pragma once

#include <filesystem>
#include <string>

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
class FirefoxProfile final {
public:
    // Creates the folder under `parent` (created with mode 0700 when
    // missing). Throws BrowserError when it cannot.
    FirefoxProfile(const std::filesystem::path& parent, const std::string& extraPreferences);
    ~FirefoxProfile();
    FirefoxProfile(const FirefoxProfile&) = delete;
    FirefoxProfile& operator=(const FirefoxProfile&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Keeps the folder when this object goes; whoever takes the path removes it.
    std::filesystem::path Release();

private:
    std::filesystem::path path_;
};

}  // namespace fav

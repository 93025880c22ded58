#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/browser_choice.h"

namespace fav {

// A browser found on this machine.
struct InstalledBrowser {
    BrowserKind kind;
    std::string binary;  // its path

    bool operator==(const InstalledBrowser&) const = default;
};

// The browsers the client can drive that are on the PATH (`pathVariable`,
// the PATH's value), one per kind, in the order the settings window offers
// them: Firefox (firefox-esr, firefox), Chromium (chromium,
// chromium-browser), Chrome (google-chrome, google-chrome-stable).
std::vector<InstalledBrowser> FindInstalledBrowsers(std::string_view pathVariable);

// Which browser sites open in, and how that was decided.
struct BrowserSelection {
    BrowserKind kind = BrowserKind::Desktop;
    std::string binary;            // empty for the desktop's default
    bool fromEnvironment = false;  // FAVORITE_BROWSER decided it

    bool operator==(const BrowserSelection&) const = default;
};

// FAVORITE_BROWSER (`configured`, when set and not empty) wins: a browser's
// path or a name on the PATH, driven as Firefox when its file name says
// "firefox", as Chrome when it says "chrome" and as Chromium otherwise;
// "xdg-open" or "desktop" means the desktop's default. A configured browser
// that is missing means the desktop's default, rather than quietly another
// browser. Otherwise the stored choice when that browser is installed (the
// desktop's default always is); otherwise the first installed of Chromium,
// Firefox and Chrome; otherwise the desktop's default.
BrowserSelection SelectBrowser(const std::optional<BrowserKind>& stored, const char* configured,
                               std::string_view pathVariable);

}  // namespace fav

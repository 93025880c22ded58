#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// The browsers the client can open sites in. Firefox, Chromium and Chrome
// are driven by the client, so their pages get the login filled in; the
// desktop's default browser only opens the address (xdg-open).
enum class BrowserKind { Firefox, Chromium, Chrome, Desktop };

// The word a choice is stored as: "firefox", "chromium", "chrome", "desktop".
std::string_view BrowserKindKey(BrowserKind kind);
std::optional<BrowserKind> BrowserKindFromKey(std::string_view key);

// Whether the client can fill logins in this browser.
inline bool SupportsAutoLogin(BrowserKind kind) {
    return kind != BrowserKind::Desktop;
}

// The user's choice lives in a small text file of its own beside
// favorite.ini: favorite.ini is a fixed binary record that older copies read
// and write whole, so a field added to it would be dropped by every save of
// an older copy, and a file that one of them left shorter could hand us
// stale bytes as a choice. Here, a line "browser=KEY".
inline constexpr std::string_view kBrowserChoiceFileName = "browser.ini";

std::string EncodeBrowserChoice(BrowserKind kind);
// The last "browser=" line with a known key; blanks around the key and a
// carriage return are ignored. Nothing when there is none.
std::optional<BrowserKind> DecodeBrowserChoice(std::string_view text);

// Nothing when the file is missing, unreadable or holds no known choice.
std::optional<BrowserKind> LoadBrowserChoice(const std::filesystem::path& file);
// Replaces the file in one step; "" on success, else what failed.
std::string SaveBrowserChoice(const std::filesystem::path& file, BrowserKind kind);

// What the settings window offers and changes.
class BrowserChooser {
public:
    virtual ~BrowserChooser() = default;
    // The kinds installed on this machine in the order offered, the
    // desktop's default last (always there).
    virtual std::vector<BrowserKind> Offered() = 0;
    // The browser sites open in now.
    virtual BrowserKind Current() = 0;
    // True when FAVORITE_BROWSER decides, whatever is stored.
    virtual bool FromEnvironment() = 0;
    // Stores the choice and, unless FAVORITE_BROWSER decides, opens sites in
    // that browser from now on. "" on success, else why it could not be
    // stored (the choice still holds for this run).
    virtual std::string Choose(BrowserKind kind) = 0;
};

}  // namespace fav

/*
 * Maps each BrowserKind to the word stored for it and back. The choice is stored as one "browser="
 * line, built and read with the side-file helpers and written through WriteFileAtomically.
 */
#include "app_core/browser_choice.h"

#include "app_core/side_file.h"
#include "system/atomic_file.h"

namespace fav {
namespace {

constexpr std::string_view kKey = "browser";

}  // namespace

std::string_view BrowserKindKey(BrowserKind kind) {
    switch (kind) {
        case BrowserKind::Firefox:
            return "firefox";
        case BrowserKind::Chromium:
            return "chromium";
        case BrowserKind::Chrome:
            return "chrome";
        case BrowserKind::Desktop:
            // Desktop breaks out to the shared return below, so a value outside the enum also
            // gives "desktop".
            break;
    }
    return "desktop";
}

std::optional<BrowserKind> BrowserKindFromKey(std::string_view key) {
    // Tries each kind's word in turn and matches exactly, so "Firefox" or an unknown word gives
    // nothing.
    for (const BrowserKind kind :
         {BrowserKind::Firefox, BrowserKind::Chromium, BrowserKind::Chrome, BrowserKind::Desktop})
        if (BrowserKindKey(kind) == key)
            return kind;
    return std::nullopt;
}

std::string EncodeBrowserChoice(BrowserKind kind) {
    return SideFileLine(kKey, BrowserKindKey(kind));
}

std::optional<BrowserKind> DecodeBrowserChoice(std::string_view text) {
    std::optional<BrowserKind> found;
    for (const std::string_view value : SideFileValues(text, kKey)) {
        // Each known value replaces the one before it, so the last known line wins; an unknown
        // value leaves an earlier good one in place.
        if (const auto kind = BrowserKindFromKey(value))
            found = kind;
    }
    return found;
}

std::optional<BrowserKind> LoadBrowserChoice(const std::filesystem::path& file) {
    const std::optional<std::string> text = ReadSideFile(file);
    return text ? DecodeBrowserChoice(*text) : std::nullopt;
}

std::string SaveBrowserChoice(const std::filesystem::path& file, BrowserKind kind) {
    return WriteFileAtomically(file, EncodeBrowserChoice(kind));
}

}  // namespace fav

/*
 * Picks the browser sites open in by searching the PATH's absolute folders for known executables.
 * FindInstalledBrowsers keeps the first file found per kind, in table order. SelectBrowser lets
 * FAVORITE_BROWSER decide, then the stored kind, then a fixed preference, and falls back to the
 * desktop's default.
 */
#include "platform_core/browser_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "service/code_page.h"

namespace fav {
namespace {

struct Candidate {
    BrowserKind kind;
    const char* name;
};

// Within a kind the first name found wins, so firefox-esr is preferred over firefox.
constexpr Candidate kCandidates[] = {
    {BrowserKind::Firefox, "firefox-esr"},  {BrowserKind::Firefox, "firefox"},
    {BrowserKind::Chromium, "chromium"},    {BrowserKind::Chromium, "chromium-browser"},
    {BrowserKind::Chrome, "google-chrome"}, {BrowserKind::Chrome, "google-chrome-stable"},
};

// stat follows links, so a link to a regular executable counts; a folder with the execute bit does
// not.
bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Example: PATH "/usr/bin::bin:/opt/b" checks /usr/bin/name, skips the empty and relative entries,
// then checks /opt/b/name.
std::optional<std::string> OnPath(std::string_view name, std::string_view pathVariable) {
    while (true) {
        const std::size_t colon = pathVariable.find(':');
        const std::string_view folder = pathVariable.substr(0, colon);
        // An empty entry would mean the current folder: never a browser of ours.
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = std::string(folder) + "/" + std::string(name);
            if (IsExecutableFile(candidate))
                return candidate;
        }
        // The last entry has no colon after it, so the loop ends here.
        if (colon == std::string_view::npos)
            return std::nullopt;
        pathVariable.remove_prefix(colon + 1);
    }
}

BrowserSelection FromEnvironment(std::string_view configured, std::string_view pathVariable) {
    BrowserSelection selection;
    selection.fromEnvironment = true;
    if (configured == "xdg-open" || configured == "desktop")
        return selection;
    std::optional<std::string> binary;
    // A slash makes it a path, taken as given; a bare name is looked up on the PATH.
    if (configured.find('/') != std::string_view::npos) {
        if (IsExecutableFile(std::string(configured)))
            binary = std::string(configured);
    } else {
        binary = OnPath(configured, pathVariable);
    }
    if (!binary)
        return selection;  // missing: the desktop's default, never another browser
    // The kind comes from the configured name, not from the file it resolves to.
    // "/opt/x/Google-Chrome" lowers to "google-chrome" and is driven as Chrome, while "chromium"
    // lacks "chrome" and is driven as Chromium.
    const std::string name =
        AsciiLower(std::filesystem::path(std::string(configured)).filename().string());
    if (name.find("firefox") != std::string::npos)
        selection.kind = BrowserKind::Firefox;
    else if (name.find("chrome") != std::string::npos)
        selection.kind = BrowserKind::Chrome;
    else
        selection.kind = BrowserKind::Chromium;
    selection.binary = std::move(*binary);
    return selection;
}

}  // namespace

std::vector<InstalledBrowser> FindInstalledBrowsers(std::string_view pathVariable) {
    std::vector<InstalledBrowser> found;
    for (const Candidate& candidate : kCandidates) {
        const bool haveKind = std::any_of(found.begin(), found.end(), [&](const auto& browser) {
            return browser.kind == candidate.kind;
        });
        if (haveKind)
            continue;
        if (auto binary = OnPath(candidate.name, pathVariable))
            found.push_back({candidate.kind, std::move(*binary)});
    }
    return found;
}

BrowserSelection SelectBrowser(const std::optional<BrowserKind>& stored, const char* configured,
                               std::string_view pathVariable) {
    // An empty FAVORITE_BROWSER counts as unset.
    if (configured != nullptr && *configured != '\0')
        return FromEnvironment(configured, pathVariable);
    const std::vector<InstalledBrowser> installed = FindInstalledBrowsers(pathVariable);
    const auto installedOf = [&](BrowserKind kind) -> std::optional<BrowserSelection> {
        for (const auto& browser : installed)
            if (browser.kind == kind)
                return BrowserSelection{kind, browser.binary, false};
        return std::nullopt;
    };
    if (stored == BrowserKind::Desktop)
        return {};
    // A stored browser that is no longer installed falls through to the preference order, which
    // differs from the table's order.
    if (stored)
        if (auto selection = installedOf(*stored))
            return *selection;
    for (const BrowserKind kind :
         {BrowserKind::Chromium, BrowserKind::Firefox, BrowserKind::Chrome})
        if (auto selection = installedOf(kind))
            return *selection;
    // Here nothing drivable was found: the result is Desktop, with an empty binary.
    return {};
}

}  // namespace fav

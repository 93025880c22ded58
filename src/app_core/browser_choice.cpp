#include "app_core/browser_choice.h"

#include <fstream>

#include "service/code_page.h"
#include "system/atomic_file.h"

namespace fav {
namespace {

constexpr std::string_view kKey = "browser=";
// The file is one short line; anything far longer is not ours.
constexpr std::streamsize kMaxFileBytes = 4096;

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
            break;
    }
    return "desktop";
}

std::optional<BrowserKind> BrowserKindFromKey(std::string_view key) {
    for (const BrowserKind kind :
         {BrowserKind::Firefox, BrowserKind::Chromium, BrowserKind::Chrome, BrowserKind::Desktop})
        if (BrowserKindKey(kind) == key)
            return kind;
    return std::nullopt;
}

std::string EncodeBrowserChoice(BrowserKind kind) {
    return std::string(kKey) + std::string(BrowserKindKey(kind)) + "\n";
}

std::optional<BrowserKind> DecodeBrowserChoice(std::string_view text) {
    std::optional<BrowserKind> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = TrimBlanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))
            line = TrimBlanks(line.substr(0, line.size() - 1));
        if (!line.starts_with(kKey))
            continue;
        if (const auto kind = BrowserKindFromKey(TrimBlanks(line.substr(kKey.size()))))
            found = kind;
    }
    return found;
}

std::optional<BrowserKind> LoadBrowserChoice(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return DecodeBrowserChoice(text);
}

std::string SaveBrowserChoice(const std::filesystem::path& file, BrowserKind kind) {
    return WriteFileAtomically(file, EncodeBrowserChoice(kind));
}

}  // namespace fav

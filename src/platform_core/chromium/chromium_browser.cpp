#include "platform_core/chromium/chromium_browser.h"

#include <cstdio>
#include <exception>
#include <set>
#include <utility>

#include "browser/site_address.h"
#include "platform_core/chromium/chromium_window.h"

namespace fav {

ChromiumBrowser::ChromiumBrowser(ChromiumOptions options, ShellOpener& fallback)
    : DrivenBrowser(std::make_shared<ChromiumConnection>(std::move(options)), fallback,
                    &StartBrowser) {}

std::vector<std::shared_ptr<BrowserWindow>> ChromiumBrowser::Windows() {
    if (!connection_->IsRunning())
        return {};
    const nlohmann::json answer = connection_->Call("Target.getTargets", nlohmann::json::object());
    std::vector<std::shared_ptr<BrowserWindow>> windows;
    std::set<std::string> live;
    for (const auto& target : answer.value("targetInfos", nlohmann::json::array())) {
        if (!target.is_object() || target.value("type", std::string()) != "page")
            continue;  // frames of other sites, workers, the browser's own UI
        std::string targetId = target.value("targetId", std::string());
        if (targetId.empty())
            continue;
        live.insert(targetId);
        windows.push_back(std::make_shared<ChromiumWindow>(connection_, std::move(targetId),
                                                           target.value("url", std::string()),
                                                           target.value("title", std::string())));
    }
    connection_->KeepSessionsOf(live);
    return windows;
}

void ChromiumBrowser::ShellOpen(const std::string& target) {
    // Only a web address reaches a browser's command line or the desktop:
    // a file, a script address or a malformed one is opened nowhere. The
    // windows that open sites tell the user before they get here.
    if (!IsWellFormedWebAddress(target)) {
        std::fprintf(stderr, "favorite: not a web address, not opened\n");
        return;
    }
    if (OpenInBrowser(target))
        return;
    fallback_.ShellOpen(target);
}

std::optional<std::string> ChromiumBrowser::OpenInRunningBrowser(const std::string& url) {
    try {
        const nlohmann::json created =
            connection_->Call("Target.createTarget", {{"url", url}, {"newWindow", true}});
        // A page the browser opened but did not name still counts as opened.
        return created.value("targetId", std::string());
    } catch (const std::exception&) {
        // The user may have closed Chromium's last window just now, which
        // ends Chromium; the caller starts a fresh one.
        return std::nullopt;
    }
}

}  // namespace fav

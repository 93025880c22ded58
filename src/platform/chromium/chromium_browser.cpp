#include "platform/chromium/chromium_browser.h"

#include <exception>
#include <set>
#include <utility>

#include "browser/site_address.h"
#include "platform/chromium/chromium_dom.h"
#include "service/code_page.h"

namespace fav {

ChromiumBrowser::ChromiumBrowser(ChromiumOptions options, ShellOpener& fallback)
    : connection_(std::make_shared<ChromiumConnection>(std::move(options))), fallback_(fallback) {}

ChromiumBrowser::~ChromiumBrowser() {
    // Window objects still held elsewhere share the connection; ending the
    // browser now makes their calls fail instead of keeping Chromium alive.
    connection_->Shutdown();
}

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
    if (IsWebAddress(AsciiLower(target)) && OpenInChromium(target))
        return;
    fallback_.ShellOpen(target);
}

bool ChromiumBrowser::OpenInChromium(const std::string& url) {
    if (!connection_->HasBinary())
        return false;
    if (connection_->IsRunning()) {
        try {
            connection_->Call("Target.createTarget", {{"url", url}, {"newWindow", true}});
            return true;
        } catch (const std::exception&) {
            // The user may have closed Chromium's last window just now, which
            // ends Chromium; a fresh one is started below.
            if (connection_->IsRunning())
                return false;
        }
    }
    // A starting browser opens its first window on the address itself.
    return connection_->Launch(url);
}

}  // namespace fav

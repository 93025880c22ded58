#include "platform/firefox/firefox_browser.h"

#include <exception>
#include <utility>

#include "browser/site_address.h"
#include "platform_core/driven/page_document.h"
#include "service/code_page.h"

namespace fav {

FirefoxWindow::FirefoxWindow(std::shared_ptr<FirefoxConnection> connection, std::string contextId,
                             std::string url)
    : connection_(std::move(connection)), contextId_(std::move(contextId)), url_(std::move(url)) {}

std::string FirefoxWindow::Title() {
    try {
        const nlohmann::json title = Evaluate("document.title");
        return title.is_string() ? title.get<std::string>() : std::string();
    } catch (const BrowserError&) {
        return "";  // a page between two documents has no title yet
    }
}

std::shared_ptr<HtmlDocument> FirefoxWindow::Document() {
    // The page scripts reach same-origin frames from the top document only;
    // Firefox refuses them a frame of another origin.
    return std::make_shared<PageDocument>(connection_, contextId_, std::vector<std::size_t>{},
                                          std::nullopt);
}

void FirefoxWindow::BringToFront() {
    connection_->Call("browsingContext.activate", {{"context", contextId_}});
}

nlohmann::json FirefoxWindow::Evaluate(const std::string& expression) {
    return connection_->Evaluate(contextId_, expression);
}

FirefoxBrowser::FirefoxBrowser(FirefoxOptions options, ShellOpener& fallback)
    : DrivenBrowser(std::make_shared<FirefoxConnection>(std::move(options)), fallback,
                    &StartFirefox) {}

std::vector<std::shared_ptr<BrowserWindow>> FirefoxBrowser::Windows() {
    if (!connection_->IsRunning())
        return {};
    // Top-level contexts only: frames are reached through their page, so a
    // frame of another site is never one of ours to fill.
    const nlohmann::json tree = connection_->Call("browsingContext.getTree", {{"maxDepth", 0}});
    std::vector<std::shared_ptr<BrowserWindow>> windows;
    for (const auto& context : tree.value("contexts", nlohmann::json::array())) {
        if (!context.is_object())
            continue;
        std::string id = context.value("context", std::string());
        if (id.empty())
            continue;
        windows.push_back(std::make_shared<FirefoxWindow>(connection_, std::move(id),
                                                          context.value("url", std::string())));
    }
    return windows;
}

void FirefoxBrowser::ShellOpen(const std::string& target) {
    if (IsWebAddress(AsciiLower(target)) && OpenInBrowser(target))
        return;
    fallback_.ShellOpen(target);
}

std::optional<std::string> FirefoxBrowser::OpenInRunningBrowser(const std::string& url) {
    try {
        // A tab of the window in front: a new window costs Firefox far
        // longer, and each site in a window of its own is a pile of windows.
        const nlohmann::json created =
            connection_->Call("browsingContext.create", {{"type", "tab"}});
        std::string context = created.value("context", std::string());
        if (context.empty())
            return std::nullopt;
        connection_->Call("browsingContext.navigate",
                          {{"context", context}, {"url", url}, {"wait", "none"}});
        return context;
    } catch (const std::exception&) {
        // The user may have closed Firefox's last window just now, which
        // ends Firefox; the caller starts a fresh one.
        return std::nullopt;
    }
}

}  // namespace fav

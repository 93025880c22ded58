#include "browser/find_browser.h"

#include <exception>

#include "browser/site_address.h"

namespace fav {

std::shared_ptr<BrowserWindow> FindBrowserByDomain(BrowserWindowList& windows,
                                                   std::string_view domain) {
    try {
        for (const auto& window : windows.Windows()) {
            const std::string location = window->LocationUrl();
            if (!IsWebAddress(location))
                continue;  // blank pages, browser pages, local files
            if (DomainOfUrl(location) == domain)
                return window;
        }
    } catch (const std::exception&) {
        // A browser that fails while we ask has no usable window; the caller
        // treats this like a domain that is not open.
    }
    return nullptr;
}

void OpenSiteOrBringToFront(BrowserWindowList& windows, ShellOpener& opener,
                            std::string_view siteUrl) {
    const std::string url = NormalizeSiteUrl(siteUrl);
    const std::string domain = DomainOfUrl(url);
    if (!domain.empty()) {
        if (const auto window = FindBrowserByDomain(windows, domain)) {
            try {
                window->BringToFront();
                return;
            } catch (const std::exception&) {
                // The window went away under us: open the site afresh below.
            }
        }
    }
    opener.ShellOpen(url);
}

}  // namespace fav

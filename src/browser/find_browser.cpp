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

namespace {

// The open window showing exactly `url`, or null.
std::shared_ptr<BrowserWindow> FindBrowserShowing(BrowserWindowList& windows,
                                                  std::string_view url) {
    try {
        for (const auto& window : windows.Windows()) {
            const std::string location = window->LocationUrl();
            if (IsWebAddress(location) && SamePageAddress(location, url))
                return window;
        }
    } catch (const std::exception&) {
        // As in FindBrowserByDomain: no usable window, so the site opens.
    }
    return nullptr;
}

}  // namespace

void OpenSiteOrBringToFront(BrowserWindowList& windows, ShellOpener& opener,
                            std::string_view siteUrl) {
    const std::string url = NormalizeSiteUrl(siteUrl);
    if (!DomainOfUrl(url).empty()) {
        if (const auto window = FindBrowserShowing(windows, url)) {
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

#include "browser/open_pages.h"

#include <exception>

#include "service/code_page.h"

namespace fav {

std::vector<OpenPage> ListOpenPages(BrowserWindowList& windows) {
    std::vector<OpenPage> pages;
    std::vector<std::shared_ptr<BrowserWindow>> list;
    try {
        list = windows.Windows();
    } catch (const std::exception&) {
        return pages;  // no browser to ask: nothing to propose
    }
    for (const auto& window : list) {
        try {
            std::string url(TrimBlanks(window->LocationUrl()));
            if (AsciiLower(url.substr(0, 4)) != "http")
                continue;
            std::string title(TrimBlanks(window->Title()));
            pages.push_back({std::move(url), std::move(title)});
        } catch (const std::exception&) {
            // A window closed while the list was read: the others still count.
            continue;
        }
    }
    return pages;
}

}  // namespace fav

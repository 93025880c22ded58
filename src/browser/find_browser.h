#pragma once

#include <memory>
#include <string_view>

#include "browser/browser_objects.h"
#include "service/shell_open.h"

namespace fav {

// The first open window whose web address belongs to the domain (compared
// with DomainOfUrl), or null. A failing browser counts as no window.
std::shared_ptr<BrowserWindow> FindBrowserByDomain(BrowserWindowList& windows,
                                                   std::string_view domain);

// What a double-click on a site does: brings a window already showing the
// site's own address to the front, or else opens the site's address, also
// when another page of the same domain is open (each bookmark of a site
// must be reachable).
void OpenSiteOrBringToFront(BrowserWindowList& windows, ShellOpener& opener,
                            std::string_view siteUrl);

}  // namespace fav

#pragma once

#include <string>
#include <vector>

#include "browser/browser_objects.h"

namespace fav {

// A web page open in one of the browser's windows, as the site editor offers it.
struct OpenPage {
    std::string url;    // trimmed
    std::string title;  // cleaned as a file name
};

// The open windows whose address starts with "http" in any case, in the
// browser's order. A window that cannot be read is left out, and a browser
// that cannot be asked at all gives none: the editor then simply has nothing
// to propose.
std::vector<OpenPage> ListOpenPages(BrowserWindowList& windows);

}  // namespace fav

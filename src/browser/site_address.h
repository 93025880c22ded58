#pragma once

#include <string>
#include <string_view>

#include "model/url_host.h"

namespace fav {

// The domain a login watch looks for: StripWww(UrlHost(url)).
std::string DomainOfUrl(std::string_view url);

// True when the address starts with "http://" or "https://" exactly as
// written (a browser window showing anything else is never a site's window).
bool IsWebAddress(std::string_view url);

// The address a site is opened and watched with: trimmed, and with "http://"
// put in front unless it already starts with "http:" or "https:" in any case,
// so neither "HTTPS://x" nor a malformed "http:/x" gets a second scheme.
std::string NormalizeSiteUrl(std::string_view url);

}  // namespace fav

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/url_host.h"
#include "model/web_address.h"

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

// Whether a page may receive the login of a site stored at `siteUrl`: the
// login of a site stored as https never goes into a page that is not https.
// A site stored as http may fill its http and its https pages.
bool PageMayReceiveLogin(std::string_view siteUrl, std::string_view pageUrl);

// Whether a form may send a site's login to `target` (an absolute address as
// the browser resolved it): only a web address of the site's own domain, and
// only over https for a site stored as https.
bool TargetMayReceiveLogin(std::string_view siteUrl, std::string_view siteDomain,
                           std::string_view target);
// True when two web addresses name the same page as a browser shows it: the
// scheme and host compared without case and without a leading "www.", the
// path "/" when empty, and everything from "#" on ignored (a browser keeps
// the page when only the fragment changes).
bool SamePageAddress(std::string_view a, std::string_view b);

}  // namespace fav

/*
 * Decides which domain a login watch follows, how a stored site address is normalised before it is
 * opened, whether a page or a form target may receive a site's login, and whether two addresses
 * show the same page. IsHttps trims and lower-cases before it checks the scheme, so stored and
 * page addresses are compared without regard to case or stray blanks.
 */
#include "browser/site_address.h"

#include <algorithm>

#include "service/code_page.h"

namespace fav {
namespace {

bool IsHttps(std::string_view url) {
    return AsciiLower(TrimBlanks(url)).starts_with("https://");
}

}  // namespace

std::string DomainOfUrl(std::string_view url) {
    return StripWww(UrlHost(url));
}

bool IsWebAddress(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

std::string NormalizeSiteUrl(std::string_view url) {
    const std::string trimmed(TrimBlanks(url));
    // An address that already names the web scheme keeps it, even when
    // malformed ("http:/x"): prefixing it would make "http:" its host.
    const std::string lower = AsciiLower(trimmed);
    if (lower.starts_with("http:") || lower.starts_with("https:"))
        return trimmed;
    return "http://" + trimmed;
}

bool PageMayReceiveLogin(std::string_view siteUrl, std::string_view pageUrl) {
    // An https site allows only https pages; an http site allows either scheme.
    return !IsHttps(siteUrl) || IsHttps(pageUrl);
}

bool TargetMayReceiveLogin(std::string_view siteUrl, std::string_view siteDomain,
                           std::string_view target) {
    const std::string_view trimmed = TrimBlanks(target);
    // An empty domain refuses every target, so a target whose domain also comes out empty cannot
    // match it.
    return !siteDomain.empty() && IsWellFormedWebAddress(trimmed) &&
           DomainOfUrl(trimmed) == siteDomain && PageMayReceiveLogin(siteUrl, trimmed);
}

namespace {

struct PageAddress {
    std::string scheme;
    std::string domain;
    std::string rest;  // path and query, "/" at least
};

PageAddress SplitPageAddress(std::string_view url) {
    // find gives npos when there is no '#', and min then keeps the whole text.
    url = url.substr(0, std::min(url.find('#'), url.size()));
    PageAddress parts;
    const std::size_t schemeEnd = url.find("://");
    // Without "://", scheme and domain stay empty and rest holds the raw text, so two such
    // addresses are the same page only when their text is the same.
    if (schemeEnd == std::string_view::npos) {
        parts.rest = std::string(url);
        return parts;
    }
    parts.scheme = AsciiLower(url.substr(0, schemeEnd));
    parts.domain = DomainOfUrl(url);
    const std::string_view afterScheme = url.substr(schemeEnd + 3);
    const std::size_t pathStart = afterScheme.find_first_of("/?");
    parts.rest = pathStart == std::string_view::npos ? std::string()
                                                     : std::string(afterScheme.substr(pathStart));
    if (parts.rest.empty() || parts.rest.front() == '?')
        parts.rest.insert(0, "/");
    return parts;
}

}  // namespace

bool SamePageAddress(std::string_view a, std::string_view b) {
    const PageAddress left = SplitPageAddress(a);
    const PageAddress right = SplitPageAddress(b);
    return left.scheme == right.scheme && left.domain == right.domain && left.rest == right.rest;
}

}  // namespace fav

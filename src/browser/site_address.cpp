#include "browser/site_address.h"

#include "service/code_page.h"

namespace fav {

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

}  // namespace fav

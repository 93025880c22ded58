/*
 * Accepts http, https or ftp addresses only with something after the scheme, and any file:/
 * address, comparing the first eight characters through AsciiLower after TrimWhitespace.
 */
#include "exchange/importable_url.h"

#include <string>

#include "service/code_page.h"

namespace fav {

bool IsImportableUrl(std::string_view url) {
    url = TrimWhitespace(url);
    const std::string lower = AsciiLower(url.substr(0, 8));
    for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (lower.starts_with(scheme))
            return url.size() > scheme.size();
    }
    return lower.starts_with("file:/");
}

}  // namespace fav

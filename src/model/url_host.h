#pragma once

#include <string>
#include <string_view>

namespace fav {

// The host of a URL as the client compares hosts: the URL lower-cased and
// trimmed of blanks, split at every "/", and the third piece trimmed; any
// port or user information stays part of it. "" when the URL is empty or has
// fewer than three pieces, so an address without "//" has no host.
std::string UrlHost(std::string_view url);

// The host without a leading "www." (as UrlHost delivers it, lower case).
std::string StripWww(std::string_view host);

}  // namespace fav

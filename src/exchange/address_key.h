#pragma once

#include <string>
#include <string_view>

namespace fav {

// An address reduced to what a user means by it, so two bookmarks of the
// same page compare equal: a web address as WebAddressOf writes it (so
// "example.com" is "http://example.com"), blanks around it trimmed, the scheme and the host
// in lower case, a trailing dot of the host, a default port (80, 443, 21),
// the trailing slash of the path, an empty query and the fragment dropped,
// and the hex digits of escapes in upper case. A fragment that is an
// application's route ("#/inbox", "#!/page") names another page and stays.
// Everything else (user, path case, query) stays as it is: servers tell
// those apart.
std::string AddressKey(std::string_view url);

}  // namespace fav

#pragma once

// One table of addresses as users and browsers write them, and what the one
// rule for web addresses makes of each: the site editor, the import, both
// exports and both ways of opening a site are tested against it.

namespace fav::testing {

struct WebAddressCase {
    const char* given;
    const char* written;  // nullptr: refused everywhere
};

inline constexpr WebAddressCase kWebAddressTable[] = {
    {"http://example.com/login", "http://example.com/login"},
    {"example.com", "http://example.com"},
    {"127.0.0.1:8000/x", "http://127.0.0.1:8000/x"},
    {"  HTTPS://Example.com/a b?q=c d ", "https://Example.com/a%20b?q=c%20d"},
    {"localhost:8080", "http://localhost:8080"},
    {"http://[::1]:8080/", "http://[::1]:8080/"},
    {"http://한국.example/경로", "http://한국.example/경로"},
    {"file:///etc/passwd", nullptr},
    {"ftp://files.example/", nullptr},
    {"http:80/x", nullptr},
    {"HTTPS:443/x", nullptr},
    {"http:/x", nullptr},
    {"a b c", nullptr},
    {"javascript:alert(1)", nullptr},
    {"http://exa mple.com/", nullptr},
};

}  // namespace fav::testing

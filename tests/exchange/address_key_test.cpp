#include "exchange/address_key.h"

#include <gtest/gtest.h>

namespace fav {
namespace {

// Two addresses whose keys are compared.
struct Pair {
    const char* a;
    const char* b;
};

// Addresses a user means as one.
TEST(AddressKey, TheSameAddressAsUsersMeanIt) {
    // Fragments are not all dropped: "#part-2" vanishes, while "#/inbox" stays and only the slash
    // before it is normalized.
    const Pair cases[] = {
        {"http://www.naver.com/", "HTTP://WWW.NAVER.COM/"},
        {"http://www.naver.com/", "http://www.naver.com"},
        {"http://www.naver.com/", "http://www.naver.com:80/"},
        {"https://www.naver.com/", "https://www.naver.com:443"},
        {"ftp://files.example/pub/", "ftp://files.example:21/pub"},
        {"http://a.example/docs/", "http://a.example/docs"},
        {"http://a.example/docs#part-2", "http://a.example/docs"},
        {"http://a.example/#", "http://a.example"},
        {"http://a.example/?", "http://a.example/"},
        {"  http://a.example/x  ", "http://a.example/x"},
        {"http://a.example./x", "http://a.example/x"},
        {"http://a.example:0080/", "http://a.example/"},
        {"http://a.example/%ea%b8%b4", "http://a.example/%EA%B8%B4"},
        {"http://a.example/x/?q=1", "http://a.example/x?q=1"},
        {"http://[::1]:80/", "http://[::1]/"},
        {"https://app.example/#/inbox", "https://app.example#/inbox"},
        {"file:///home/me/a.html#top", "FILE:///home/me/a.html"},
        // The one rule reads an address without a scheme as http.
        {"mail.example.com", "http://mail.example.com/"},
        {"127.0.0.1:8000/x", "http://127.0.0.1:8000/x"},
        {"http://a.example/a b", "http://a.example/a%20b"},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(AddressKey(c.a), AddressKey(c.b)) << c.a << " | " << c.b;
}

// Addresses that name different pages, though they look alike.
TEST(AddressKey, DifferentAddressesStayApart) {
    // Case in path, query and user name survives, port 80 counts as non-default for https, "#!/a"
    // is kept, and only one trailing slash is removed, so "x//" stays apart from "x".
    const Pair cases[] = {
        {"http://a.example/", "https://a.example/"},
        {"http://a.example/", "http://a.example:8080/"},
        {"https://a.example/", "https://a.example:80/"},
        {"http://a.example/Docs", "http://a.example/docs"},
        {"http://a.example/?q=A", "http://a.example/?q=a"},
        {"http://a.example/?q=1", "http://a.example/?q=2"},
        {"http://user@a.example/", "http://User@a.example/"},
        {"http://a.example/", "http://www.a.example/"},
        {"https://app.example/#/inbox", "https://app.example/#/sent"},
        {"https://app.example/#!/a", "https://app.example/"},
        {"http://[::1]:8080/", "http://[::1]/"},
        {"http://a.example/x//", "http://a.example/x"},
    };
    for (const Pair& c : cases)
        EXPECT_NE(AddressKey(c.a), AddressKey(c.b)) << c.a << " | " << c.b;
}

// Covers empty text, bare punctuation, a cut-off escape, an unclosed IPv6 bracket and an empty
// port.
TEST(AddressKey, OddInputGivesAKeyWithoutFault) {
    for (const char* url : {"", ":", "#", "?", "http:", "http://", "http://@:", "//x", "%", "%4",
                            "a:b#c", "http://[::1", "http://a.example:/"})
        EXPECT_NO_THROW(AddressKey(url)) << url;
    // An empty port after the colon keys as if no port were written.
    EXPECT_EQ(AddressKey("http://a.example:/"), AddressKey("http://a.example/"));
}

}  // namespace
}  // namespace fav

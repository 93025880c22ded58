/*
 * Checks the site-address helpers and the window lookup against fakes instead of a real browser.
 * DomainOfUrl, NormalizeSiteUrl and WebAddressOf are table-driven: each row goes through the
 * function, and a failure message names the input. The fixture fills a FakeWindowList, in the
 * order the windows are added, for FindBrowserByDomain. OpenSiteOrBringToFront is then checked
 * through each window's broughtToFront count and the addresses a FakeOpener records. Together
 * these show whether a double click raises an existing page or opens a new one.
 */
#include "browser/find_browser.h"

#include <gtest/gtest.h>

#include "browser/site_address.h"
#include "fake_browser.h"

namespace fav {
namespace {

using testing::FakeDocument;
using testing::FakeOpener;
using testing::FakeWindow;
using testing::FakeWindowList;

TEST(DomainOfUrl, StripsOnlyALeadingWww) {
    const struct {
        const char* url;
        const char* domain;
    } cases[] = {
        {"http://www.example.com/login", "example.com"},
        {"HTTPS://WWW.Example.COM", "example.com"},
        {"http://example.com:8080/x", "example.com:8080"},
        {"http://www2.example.com/", "www2.example.com"},
        {"http://shop.www.example.com/", "shop.www.example.com"},
        {"http://www./", ""},
        {"http:/example.com", ""},
        {"example.com", ""},
    };
    // Streaming the url names the failing row, since the loop alone would not show which one
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(DomainOfUrl(c.url), c.domain) << c.url;
}

TEST(NormalizeSiteUrl, PutsHttpInFrontOfBareAddresses) {
    const struct {
        const char* stored;
        const char* normalised;
    } cases[] = {
        {"example.com/login", "http://example.com/login"},
        {"  example.com  ", "http://example.com"},
        {"http://example.com", "http://example.com"},
        {"https://example.com", "https://example.com"},
        {" HTTPS://Example.com/", "HTTPS://Example.com/"},
        {"http:/example.com", "http:/example.com"},
        {"Http:example.com", "Http:example.com"},
        {"ftp://example.com", "http://ftp://example.com"},
        {"", "http://"},
    };
    // The quotes make leading and trailing spaces visible in a failure message.
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeSiteUrl(c.stored), c.normalised) << "'" << c.stored << "'";
}

TEST(WebAddressOf, OpensOnlyWellFormedWebAddresses) {
    const struct {
        const char* given;
        // A null expected value marks a row that must come back empty.
        const char* opened;  // nullptr: refused
    } cases[] = {
        {"http://example.com/login", "http://example.com/login"},
        {"  https://example.com  ", "https://example.com"},
        {"HTTPS://Example.com/a?b=c#d", "https://Example.com/a?b=c#d"},
        {"example.com/login", "http://example.com/login"},
        {"www.example.com", "http://www.example.com"},
        {"localhost:8080", "http://localhost:8080"},
        {"example.com:81/x", "http://example.com:81/x"},
        {"127.0.0.1:8480/", "http://127.0.0.1:8480/"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"http://user:pw@example.com/", "http://user:pw@example.com/"},
        {"http://한국.example/", "http://한국.example/"},
        {"http://example.com/a b", "http://example.com/a%20b"},
        {"http:/etc/passwd", nullptr},
        {"http:80/x", nullptr},  // never the host "http" on port 80
        {"Https:8443", nullptr},
        {"HTTP:file:///etc/passwd", nullptr},
        {"http:example.com", nullptr},
        {"file:///etc/passwd", nullptr},
        {"FILE:///dev/zero", nullptr},
        {"javascript:alert(1)", nullptr},
        {" JavaScript:alert(1)", nullptr},
        {"data:text/html,<script>1</script>", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"ftp://example.com/", nullptr},
        {"about:blank", nullptr},
        {"chrome://settings", nullptr},
        {"c:\\windows\\system32", nullptr},
        {"/etc/passwd", nullptr},
        {"http://", nullptr},
        {"http:///etc/passwd", nullptr},
        {"http://file:///etc/passwd", nullptr},
        {"http://:80/", nullptr},
        {"http://exa mple.com/", nullptr},
        {"http://example.com\\@evil.org/", nullptr},
        {"http://example.com:99999/", nullptr},
        {"http://example.com:8o/", nullptr},
        {"http://[::1/", nullptr},
        {"http://example.com/\nX-Header: 1", nullptr},
        {"http://example.com/\x7f", nullptr},
        {"--user-data-dir=/tmp/x", nullptr},
        {"-x", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        // A row that should be refused still gets its result printed below, so an address that was
        // wrongly accepted shows up in the message.
        const auto opened = WebAddressOf(c.given);
        if (c.opened == nullptr) {
            EXPECT_FALSE(opened.has_value()) << "'" << c.given << "' -> " << opened.value_or("");
        } else {
            // ASSERT ends the test here, so the next line never dereferences an empty optional.
            ASSERT_TRUE(opened.has_value()) << "'" << c.given << "'";
            EXPECT_EQ(*opened, c.opened);
            // Each accepted result must also pass IsWellFormedWebAddress, which keeps the two
            // functions in agreement.
            EXPECT_TRUE(IsWellFormedWebAddress(*opened)) << *opened;
        }
    }
}

class FindBrowserByDomainTest : public ::testing::Test {
protected:
    // The window and its document share one location string. The returned pointer lets a test
    // compare identity with what the lookup finds.
    std::shared_ptr<FakeWindow> AddWindow(const std::string& location) {
        auto window =
            std::make_shared<FakeWindow>(location, std::make_shared<FakeDocument>(location));
        windows.windows.push_back(window);
        return window;
    }

    // Tests push windows in order and set its fail flag to make the listing fail.
    FakeWindowList windows;
};

TEST_F(FindBrowserByDomainTest, FindsTheFirstWebWindowOfTheDomain) {
    AddWindow("about:blank");
    AddWindow("file:///home/user/example.com/index.html");
    AddWindow("HTTP://example.com/");  // the scheme is compared as written
    AddWindow("http://other.org/");
    const auto first = AddWindow("https://www.example.com/board");
    AddWindow("http://example.com/second");

    EXPECT_EQ(FindBrowserByDomain(windows, "example.com"), first);
    EXPECT_EQ(FindBrowserByDomain(windows, "www.example.com"), nullptr);
    EXPECT_EQ(FindBrowserByDomain(windows, "example"), nullptr);
}

TEST_F(FindBrowserByDomainTest, ThePortIsPartOfTheDomain) {
    const auto withPort = AddWindow("http://127.0.0.1:8080/login");
    EXPECT_EQ(FindBrowserByDomain(windows, "127.0.0.1:8080"), withPort);
    EXPECT_EQ(FindBrowserByDomain(windows, "127.0.0.1"), nullptr);
}

// When the list fails to enumerate, the lookup reports no window instead of an error.
TEST_F(FindBrowserByDomainTest, AFailingBrowserHasNoWindow) {
    AddWindow("http://example.com/");
    windows.fail = true;
    EXPECT_EQ(FindBrowserByDomain(windows, "example.com"), nullptr);
}

TEST_F(FindBrowserByDomainTest, DoubleClickBringsTheWindowShowingTheSiteToTheFront) {
    const struct {
        const char* open;
        const char* site;
    } cases[] = {
        {"http://www.example.com/login", "example.com/login"},
        {"http://example.com/", "http://EXAMPLE.com"},
        {"https://example.com/board?page=2#top", "https://example.com/board?page=2"},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty list, so windows and counts from the last row cannot leak
        // in.
        windows.windows.clear();
        AddWindow("http://example.com/other");
        const auto window = AddWindow(c.open);
        FakeOpener opener;

        OpenSiteOrBringToFront(windows, opener, c.site);

        EXPECT_EQ(window->broughtToFront, 1) << c.open << " for " << c.site;
        EXPECT_TRUE(opener.opened.empty()) << c.open << " for " << c.site;
    }
}

// A window of the same domain whose page differs is not raised. A different path, query, scheme,
// port, or case in the path all open the normalized site address once through the opener.
TEST_F(FindBrowserByDomainTest, DoubleClickOpensASecondPageOfAnOpenDomain) {
    const struct {
        const char* open;
        const char* site;
        const char* opened;
    } cases[] = {
        {"http://www.example.com/somewhere/else", "example.com/login", "http://example.com/login"},
        {"http://example.com/board?page=1", "http://example.com/board?page=2",
         "http://example.com/board?page=2"},
        {"https://example.com/login", "http://example.com/login", "http://example.com/login"},
        {"http://example.com:8080/", "http://example.com/", "http://example.com/"},
        {"http://example.com/Login", "http://example.com/login", "http://example.com/login"},
    };
    for (const auto& c : cases) {
        windows.windows.clear();
        const auto window = AddWindow(c.open);
        FakeOpener opener;

        OpenSiteOrBringToFront(windows, opener, c.site);

        EXPECT_EQ(window->broughtToFront, 0) << c.open << " for " << c.site;
        ASSERT_EQ(opener.opened.size(), 1u) << c.open << " for " << c.site;
        EXPECT_EQ(opener.opened[0], c.opened);
    }
}

TEST_F(FindBrowserByDomainTest, DoubleClickOpensTheSiteWhenNoWindowShowsIt) {
    AddWindow("http://other.org/");
    FakeOpener opener;

    // The spaces around the stored site show that trimming and normalizing happen before the
    // address reaches the opener.
    OpenSiteOrBringToFront(windows, opener, " example.com/login ");

    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], "http://example.com/login");
}

}  // namespace
}  // namespace fav

#include "model/url_host.h"

#include <gtest/gtest.h>

#include "model/site_info.h"

namespace fav {
namespace {

TEST(UrlHost, TakesTheThirdPieceBetweenSlashes) {
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"http://www.naver.com/", "www.naver.com"},
        {"https://Mail.Daum.NET/login?x=1", "mail.daum.net"},
        {"  HTTP://Example.COM:8080/a/b  ", "example.com:8080"},
        {"http://user@host.kr/", "user@host.kr"},
        {"http://host.kr", "host.kr"},
        {"http:// spaced.kr /x", "spaced.kr"},
        {"http://", ""},
        {"http:/one.kr", ""},  // two pieces only
        {"www.naver.com", ""},
        {"www.naver.com/a/b", "b"},  // no "//": the third piece is no host
        {"", ""},
        {"   ", ""},
        {"http://한국.kr/", "한국.kr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UrlHost(c.url), c.host);
    }
}

TEST(StripWww, RemovesOnlyALeadingLowerCaseWww) {
    const struct {
        const char* host;
        const char* stripped;
    } cases[] = {
        {"www.naver.com", "naver.com"}, {"naver.com", "naver.com"}, {"www.", ""},
        {"wwww.x.kr", "wwww.x.kr"},     {"WWW.x.kr", "WWW.x.kr"},   {"", ""},
        {"m.www.kr", "m.www.kr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(StripWww(c.host), c.stripped);
    }
}

TEST(SiteInfoDomain, FollowsTheUrlOnEveryRead) {
    siteinfo site;
    EXPECT_EQ(site.domain(), "");
    // Each assignment to url changes what domain returns next.
    site.url = "http://www.naver.com/";
    EXPECT_EQ(site.domain(), "www.naver.com");
    site.url = "https://mail.daum.net/";
    EXPECT_EQ(site.domain(), "mail.daum.net");
}

}  // namespace
}  // namespace fav

#include "service/http_get.h"

#include <gtest/gtest.h>

#include "loopback_ports.h"
#include "raw_socket_server.h"
#include "service/code_page.h"
#include "stub_server.h"

namespace fav {
namespace {

using testing::Always;
using testing::StubServer;

TEST(HttpGet, NoListenerGivesEmptyText) {
    EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/a"), "");
}

TEST(HttpGet, UnresolvableHostGivesEmptyText) {
    // A label longer than DNS allows (63 characters) fails in the resolver
    // itself, so no query ever leaves the machine.
    const std::string host = std::string(64, 'a') + ".invalid";
    EXPECT_EQ(HttpGet("http://" + host + "/version.dat"), "");
}

TEST(HttpGet, ErrorPageBodyIsReturned) {
    StubServer server(Always("<html>Not Found</html>", 404));
    EXPECT_EQ(HttpGet(server.baseUrl() + "missing.vkp"), "<html>Not Found</html>");
}

TEST(HttpGet, BodyRulesKeepLineEndsAndDropTrailingBlanks) {
    struct Case {
        std::string sent, expected;
    };
    const Case cases[] = {
        {"OK   ", "OK"},    {"  OK", "  OK"}, {"START\nEND\n", "START\nEND\n"},
        {"a\r\n", "a\r\n"}, {"x\t", "x\t"},   {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        StubServer server(Always(c.sent));
        EXPECT_EQ(HttpGet(server.baseUrl() + "x"), c.expected) << "body [" << c.sent << "]";
    }
}

TEST(HttpGet, LargeBodyArrivesWhole) {
    std::string body;
    for (int i = 0; body.size() < 200'000; ++i)
        body += "SITE," + std::to_string(i) + ",0,a,b,c,d,e\n";
    body += "END";
    StubServer server(Always(body));
    EXPECT_EQ(HttpGet(server.baseUrl() + "favorite_list.vkp"), body);
}

TEST(HttpGet, BodyIsDecodedFromCp949) {
    StubServer server(Always(Utf8ToCp949("OK\n1\n7,즐겨찾기")));
    EXPECT_EQ(HttpGet(server.baseUrl() + "x"), "OK\n1\n7,즐겨찾기");
}

TEST(HttpGet, InvalidCp949BytesBecomeReplacementCharacters) {
    StubServer server(
        Always(std::string("A\xFF\xFF"
                           "B")));
    const std::string got = HttpGet(server.baseUrl() + "x");
    EXPECT_EQ(got.front(), 'A');
    EXPECT_EQ(got.back(), 'B');
}

TEST(HttpGet, BodyCutShortIsAnError) {
    testing::RawSocketServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nOK,5", 0);
    EXPECT_EQ(HttpGet(server.url()), "ERROR");
}

TEST(HttpGet, SilentServerTimesOutAsNoAnswer) {
    // Accepts and says nothing: the receive time-out ends the wait.
    testing::RawSocketServer server("", 8000);
    EXPECT_EQ(HttpGet(server.url()), "");
}

TEST(HttpGet, RequestTargetIsSentAsGiven) {
    StubServer server(Always("OK"));
    HttpGet(server.baseUrl() + "login_check.vkp?id=a%26b&pwd=Xy-_&key=0f");
    ASSERT_EQ(server.targets().size(), 1u);
    EXPECT_EQ(server.targets()[0], "/login_check.vkp?id=a%26b&pwd=Xy-_&key=0f");
}

}  // namespace
}  // namespace fav

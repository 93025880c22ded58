/*
 * Tests HttpGet, HttpGetWith and HttpGetStreamed against loopback stub servers: what each kind of
 * failure returns, how a body is trimmed and decoded from CP949, and where the session cookie
 * goes. An empty answer means no connection, "ERROR" means a broken answer, and any answer the
 * server completed, error pages included, comes back as its body. The session cookie lives in the
 * transport across tests and threads, so each test that sets one clears it with
 * ForgetSessionCookies before it ends. Streamed tests join their pieces and compare them with
 * HttpGet's answer for the same body.
 */
#include "service/http_get.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_ports.h"
#include "raw_socket_server.h"
#include "service/code_page.h"
#include "stub_server.h"

namespace fav {
namespace {

using testing::Always;
using testing::StubServer;

TEST(HttpGet, NoListenerGivesEmptyText) {
    // Nothing listens on ClosedPort, so the request never connects and the answer is empty rather
    // than "ERROR".
    EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/a"), "");
}

TEST(HttpGet, UnresolvableHostGivesEmptyText) {
    // A label longer than DNS allows (63 characters) fails in the resolver
    // itself, so no query ever leaves the machine.
    const std::string host = std::string(64, 'a') + ".invalid";
    EXPECT_EQ(HttpGet("http://" + host + "/version.dat"), "");
}

// The session cookie: kept in memory by the transport, sent back on every
// pooled connection and thread to the origin that set it and nowhere else,
// left alone by a request that asks so, dropped on demand.
TEST(HttpGet, TheSessionCookieGoesBackOnlyWhereItCameFrom) {
    // Only a login target answers with a cookie; the SessionCookies check below shows it stored as
    // s=token1.
    StubServer service([](const std::string& target) {
        if (target.starts_with("/login"))
            return testing::StubAnswer{200, "OK", "s=token1; Path=/; HttpOnly; SameSite=Strict"};
        return testing::StubAnswer{200, "OK"};
    });
    StubServer other(Always("OK"));
    ASSERT_EQ(HttpGet(service.baseUrl() + "login"), "OK");
    // View gives only name=value: the Path, HttpOnly and SameSite attributes are not part of what
    // is stored.
    EXPECT_EQ(SessionCookies(HttpOptions{}, service.baseUrl()).View(), "s=token1");
    // Another thread takes another pooled handle.
    std::thread([&] { EXPECT_EQ(HttpGet(service.baseUrl() + "list"), "OK"); }).join();
    EXPECT_EQ(HttpGet(service.baseUrl() + "list"), "OK");
    EXPECT_EQ(HttpGet(other.baseUrl() + "list"), "OK");
    // In order: the login carried no cookie, then the other thread's list and this thread's list
    // each carried s=token1.
    EXPECT_EQ(service.cookies(), (std::vector<std::string>{"", "s=token1", "s=token1"}));
    EXPECT_EQ(other.cookies(), std::vector<std::string>{""}) << "another port, another origin";
    EXPECT_EQ(SessionCookies(HttpOptions{}, other.baseUrl()).View(), "");

    // A request that keeps no cookie sends what it is given and takes nothing.
    HttpOptions apart;
    apart.keepCookies = false;
    // With keepCookies false the given cookie is sent in place of the stored one, and the
    // s=replaced the service sets is ignored, so the stored s=token1 survives.
    apart.cookies = std::make_shared<const SecretText>("s=given");
    service.setScript([](const std::string&) {
        return testing::StubAnswer{200, "OK", "s=replaced; Path=/"};
    });
    EXPECT_EQ(HttpGetWith(apart, service.baseUrl() + "check"), "OK");
    EXPECT_EQ(service.cookies().back(), "s=given");
    EXPECT_EQ(SessionCookies(HttpOptions{}, service.baseUrl()).View(), "s=token1");

    // After forgetting, the next request to the same origin carries no cookie at all.
    ForgetSessionCookies();
    EXPECT_EQ(SessionCookies(HttpOptions{}, service.baseUrl()).View(), "");
    service.setScript(Always("OK"));
    EXPECT_EQ(HttpGet(service.baseUrl() + "list"), "OK");
    EXPECT_EQ(service.cookies().back(), "");
}

// An operator's CA file rewritten during a session (a renewed authority)
// gives the next requests a pool of connections of their own; the session's
// cookie goes with them all the same.
TEST(HttpGet, TheSessionCookieOutlivesACaFileRewrittenDuringTheSession) {
    StubServer service([](const std::string& target) {
        if (target.starts_with("/login"))
            return testing::StubAnswer{200, "OK", "s=token2; Path=/; HttpOnly"};
        return testing::StubAnswer{200, "OK"};
    });
    // The process id keeps the file name apart from test runs going on at the same time.
    const std::filesystem::path caFile =
        std::filesystem::temp_directory_path() /
        ("favorite-rewritten-ca-" + std::to_string(::getpid()) + ".pem");
    std::ofstream(caFile) << "the authority as the session began\n";
    HttpOptions options;
    options.extraCaFile = caFile.string();
    ASSERT_EQ(HttpGetWith(options, service.baseUrl() + "login"), "OK");

    // Truncating and writing a longer text changes the file under the same path, yet the list
    // request still carries s=token2.
    std::ofstream(caFile, std::ios::trunc) << "the authority renewed, a longer file\n";
    EXPECT_EQ(HttpGetWith(options, service.baseUrl() + "list"), "OK");
    EXPECT_EQ(service.cookies(), (std::vector<std::string>{"", "s=token2"}));
    EXPECT_EQ(SessionCookies(options, service.baseUrl()), "s=token2");
    EXPECT_EQ(SessionCookies(HttpOptions{}, service.baseUrl()), "s=token2");

    // Cleared so later tests that expect requests without a cookie are not affected.
    ForgetSessionCookies();
    std::filesystem::remove(caFile);
}

TEST(HttpGet, A401TellsThatTheSessionEnded) {
    StubServer service([](const std::string& target) {
        return target.starts_with("/ended") ? testing::StubAnswer{401, "NO SESSION"}
                                            : testing::StubAnswer{200, "OK"};
    });
    std::vector<std::string> told;
    HttpOptions options;
    // The callback gets the full URL, query included, and only for a 401: the 200 for "fine" adds
    // nothing to told.
    options.onSessionEnded = [&](const std::string& url) { told.push_back(url); };
    EXPECT_EQ(HttpGetWith(options, service.baseUrl() + "fine"), "OK");
    // A 401 still returns its body; the session's end is told through the callback, not through
    // the answer.
    EXPECT_EQ(HttpGetWith(options, service.baseUrl() + "ended?x=1"), "NO SESSION");
    std::string streamed;
    EXPECT_EQ(HttpGetStreamed(options, service.baseUrl() + "ended2",
                              [&](std::string_view piece) {
                                  streamed += piece;
                                  return true;
                              }),
              StreamOutcome::Complete);
    EXPECT_EQ(streamed, "NO SESSION");
    EXPECT_EQ(told, (std::vector<std::string>{service.baseUrl() + "ended?x=1",
                                              service.baseUrl() + "ended2"}));
}

TEST(HttpGet, ErrorPageBodyIsReturned) {
    // A 404 page is a completed answer, so its body is returned, not "" or "ERROR".
    StubServer server(Always("<html>Not Found</html>", 404));
    EXPECT_EQ(HttpGet(server.baseUrl() + "missing.vkp"), "<html>Not Found</html>");
}

TEST(HttpGet, BodyRulesKeepLineEndsAndDropTrailingBlanks) {
    struct Case {
        std::string sent, expected;
    };
    // Only trailing spaces go: "OK   " becomes "OK", while leading spaces, "\r\n" and a trailing
    // tab stay, and an all-space body becomes empty.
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
    // Builds just over 200 000 bytes of lines, then ends with "END" and no line feed.
    for (int i = 0; body.size() < 200'000; ++i)
        body += "SITE," + std::to_string(i) + ",0,a,b,c,d,e\n";
    body += "END";
    StubServer server(Always(body));
    EXPECT_EQ(HttpGet(server.baseUrl() + "favorite_list.vkp"), body);
}

TEST(HttpGet, BodyIsDecodedFromCp949) {
    // The server sends CP949 bytes; HttpGet hands back the same text in UTF-8.
    StubServer server(Always(Utf8ToCp949("OK\n1\n7,즐겨찾기")));
    EXPECT_EQ(HttpGet(server.baseUrl() + "x"), "OK\n1\n7,즐겨찾기");
}

TEST(HttpGet, InvalidCp949BytesBecomeReplacementCharacters) {
    // The literal is split so that B is not read as a further hex digit of the \xFF escape.
    StubServer server(
        Always(std::string("A\xFF\xFF"
                           "B")));
    // Only the ends are checked; the bytes that stand for the invalid ones are not asserted.
    const std::string got = HttpGet(server.baseUrl() + "x");
    EXPECT_EQ(got.front(), 'A');
    EXPECT_EQ(got.back(), 'B');
}

TEST(HttpGet, BodyCutShortIsAnError) {
    // The head promises 100 bytes but only 4 arrive before the close: an answer cut short gives
    // "ERROR".
    testing::RawSocketServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nOK,5", 0);
    EXPECT_EQ(HttpGet(server.url()), "ERROR");
}

TEST(HttpGet, SilentServerTimesOutAsNoAnswer) {
    // Accepts and says nothing: the stall limit ends the wait.
    testing::RawSocketServer server("", 3000);
    HttpOptions options;
    // A stall limit of one second ends the wait early; no answer at all gives "".
    options.limits.stallTime = std::chrono::seconds(1);
    EXPECT_EQ(HttpGetWith(options, server.url()), "");
}

TEST(HttpGet, RequestTargetIsSentAsGiven) {
    StubServer server(Always("OK"));
    // The escaped %26 must reach the server unchanged, neither decoded nor encoded again.
    HttpGet(server.baseUrl() + "login_check.vkp?id=a%26b&pwd=Xy-_&key=0f");
    ASSERT_EQ(server.targets().size(), 1u);
    EXPECT_EQ(server.targets()[0], "/login_check.vkp?id=a%26b&pwd=Xy-_&key=0f");
}

// The pieces of a streamed GET, and how it ended.
struct Streamed {
    std::vector<std::string> pieces;
    // Stays NoConnection until HttpGetStreamed returns its own outcome.
    StreamOutcome outcome = StreamOutcome::NoConnection;
    std::string Joined() const {
        std::string joined;
        for (const std::string& piece : pieces)
            joined += piece;
        return joined;
    }
};

// Fetches with default options and a sink that accepts every piece.
Streamed GetStreamed(const std::string& url) {
    Streamed streamed;
    streamed.outcome = HttpGetStreamed({}, url, [&](std::string_view piece) {
        streamed.pieces.emplace_back(piece);
        return true;
    });
    return streamed;
}

TEST(HttpGetStreamed, PiecesEndAtLineFeedsAndJoinedAreHttpGetsAnswer) {
    std::string large;
    for (int i = 0; large.size() < 300'000; ++i)
        large += "SITE," + std::to_string(i) + ",0,가나다,b,c,d,e\n";
    const std::string bodies[] = {
        "OK   ", "START\nEND\n",   "a\r\nb\r\n",  "a\n   ",          "   ",
        "",      "x\n\n\ny  \n  ", large + "END", large + "END \n ",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 40));
        StubServer server(Always(Utf8ToCp949(body)));
        const Streamed streamed = GetStreamed(server.baseUrl() + "favorite_list.vkp");
        EXPECT_EQ(streamed.outcome, StreamOutcome::Complete);
        EXPECT_EQ(streamed.Joined(), HttpGet(server.baseUrl() + "favorite_list.vkp"));
        // Even an empty body yields at least one piece.
        ASSERT_FALSE(streamed.pieces.empty());
        // Every piece but the last must end at a line feed; the last holds whatever follows the
        // final one.
        for (std::size_t i = 0; i + 1 < streamed.pieces.size(); ++i)
            EXPECT_TRUE(streamed.pieces[i].ends_with('\n')) << "piece " << i;
    }
}

TEST(HttpGetStreamed, FailuresAreToldApartAsHttpGetTellsThem) {
    {
        const Streamed streamed =
            GetStreamed("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/a");
        EXPECT_EQ(streamed.outcome, StreamOutcome::NoConnection);
        EXPECT_TRUE(streamed.pieces.empty());
        // FailureAnswer maps an outcome to what HttpGet would return: NoConnection gives "".
        EXPECT_EQ(FailureAnswer(streamed.outcome), "");
    }
    {
        testing::RawSocketServer server(
            "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nSTART\nFOLDER", 0);
        const Streamed streamed = GetStreamed(server.url());
        EXPECT_EQ(streamed.outcome, StreamOutcome::Broken);
        // A body cut short is Broken, which HttpGet reports as "ERROR".
        EXPECT_EQ(FailureAnswer(streamed.outcome), "ERROR");
    }
}

TEST(HttpGetStreamed, ASinkThatRefusesStopsTheTransfer) {
    std::string body;
    // About 2 000 000 bytes, so the transfer cannot finish before the sink refuses.
    for (int i = 0; body.size() < 2'000'000; ++i)
        body += "line " + std::to_string(i) + "\n";
    StubServer server(Always(body));
    int pieces = 0;
    const StreamOutcome outcome =
        HttpGetStreamed({}, server.baseUrl() + "x", [&](std::string_view) { return ++pieces < 2; });
    EXPECT_EQ(outcome, StreamOutcome::Broken);
    EXPECT_EQ(pieces, 2);
}

TEST(HttpGetStreamed, WhatTheSinkThrowsReachesTheCaller) {
    StubServer server(Always("a\nb\nc"));
    // The exception thrown inside the sink passes through the transfer to the caller unchanged.
    EXPECT_THROW(HttpGetStreamed({}, server.baseUrl() + "x",
                                 [](std::string_view) -> bool { throw std::length_error("full"); }),
                 std::length_error);
}

}  // namespace
}  // namespace fav

// The transport on connections that misbehave: a kept connection that dies
// right after the service took a change, answers that trickle or never end,
// and a slow link that must still work. The limits are made tiny by each
// test, so nothing here waits long.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_ports.h"
#include "scripted_socket_server.h"
#include "service/http_get.h"
#include "service/transport_client.h"
#include "slow_link_proxy.h"
#include "stub_server.h"

namespace fav {
namespace {

using testing::KeptAnswer;
using testing::ScriptedRequest;
using testing::ScriptedSocketServer;
using testing::SendAll;
using Then = ScriptedSocketServer::Then;
using namespace std::chrono_literals;

struct Fetched {
    std::string answer;
    std::vector<TransportFailure> failures;
};

Fetched Fetch(const std::string& url, const TransferLimits& limits = {}) {
    Fetched fetched;
    HttpOptions options;
    options.limits = limits;
    options.onFailure = [&](const TransportFailure& failure) {
        fetched.failures.push_back(failure);
    };
    fetched.answer = HttpGetWith(options, url);
    return fetched;
}

int CountTarget(const std::vector<ScriptedRequest>& requests, const std::string& target) {
    int count = 0;
    for (const ScriptedRequest& request : requests)
        count += request.target == target ? 1 : 0;
    return count;
}

// The service answers a first request and keeps the connection; the second
// request on that connection is taken (and, were it a change, committed),
// then the connection closes without a byte of answer. libcurl re-sends such
// a request on a new connection by itself: harmless for a read, a second add
// for a change. A change must fail instead and reach the service once.
TEST(KeptConnection, AChangeIsSentOnceWhenItsConnectionDiesAfterTheServiceTookIt) {
    struct Case {
        const char* second;  // the request whose connection dies
        std::string answer;  // what the caller gets
        int timesReceived;   // how often the service saw it
    };
    const Case cases[] = {
        {"/favorite_site_add.vkp?id=a&category=1&parent=0&name=n&url=u", "", 1},
        {"/favorite_remove.vkp?id=a&category=1&idx=9&key=k", "", 1},
        {"/some_unknown_script.vkp?id=a", "", 1},
        // A read is simply asked again, on a new connection.
        {"/favorite_list.vkp?id=a&category=1&key=k", "START\nEND", 2},
        // So is a login: the service keeps no data of it beyond the count
        // of failed logins, which a second check at worst raises once more.
        {"/login_check.vkp?id=a&pwd=p&key=k", "START\nEND", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        ScriptedSocketServer server([&](const ScriptedRequest& request, int fd) {
            if (request.connection == 0 && request.onConnection == 1)
                return Then::Close;  // taken, then the connection is gone
            SendAll(fd, KeptAnswer(request.target == c.second ? "START\nEND" : "OK"));
            return Then::KeepOpen;
        });
        ASSERT_EQ(Fetch(server.baseUrl() + "get_category_list.vkp?id=a&key=k").answer, "OK");
        const Fetched second = Fetch(server.baseUrl() + std::string(c.second).substr(1));

        EXPECT_EQ(second.answer, c.answer);
        const std::vector<ScriptedRequest> seen = server.requests();
        ASSERT_GE(seen.size(), 2u);
        // The second request went out on the kept connection.
        EXPECT_EQ(seen[1].connection, 0);
        EXPECT_EQ(seen[1].target, c.second);
        EXPECT_EQ(CountTarget(seen, c.second), c.timesReceived);
        if (c.answer.empty()) {
            ASSERT_EQ(second.failures.size(), 1u);
            EXPECT_EQ(second.failures[0].kind, TransportFailureKind::ConnectionLost);
        }
    }
}

// A change after a pause on a connection the service still keeps goes out and
// is answered: the guard above refuses only libcurl's second send.
TEST(KeptConnection, BackToBackChangesShareOneConnection) {
    ScriptedSocketServer server([](const ScriptedRequest&, int fd) {
        SendAll(fd, KeptAnswer("OK,7"));
        return Then::KeepOpen;
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(
            Fetch(server.baseUrl() + "favorite_folder_add.vkp?id=a&i=" + std::to_string(i)).answer,
            "OK,7");
    }
    const std::vector<ScriptedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 5u);
    for (const ScriptedRequest& request : seen)
        EXPECT_EQ(request.connection, 0) << request.target;
}

// The transfers of every thread run on the pool's one set of connections:
// a connection one thread's request left carries the next thread's, answers
// sent side by side reach the thread that asked, and a closing of the idle
// connections reaches the server.
TEST(SharedConnections, ThreadsShareThePoolsConnectionsAndEachGetsItsOwnAnswer) {
    ScriptedSocketServer server([](const ScriptedRequest& request, int fd) {
        // The answer names the request, so a mix-up shows.
        if (request.target.find("slow") != std::string::npos)
            std::this_thread::sleep_for(100ms);
        SendAll(fd, KeptAnswer("answer to " + request.target));
        return Then::KeepOpen;
    });
    const std::string first = "/get_lists.vkp?assort=pwd";
    EXPECT_EQ(Fetch(server.baseUrl() + first.substr(1)).answer, "answer to " + first);
    std::string fromOtherThread;
    std::thread([&] { fromOtherThread = Fetch(server.baseUrl() + "version.dat").answer; }).join();
    EXPECT_EQ(fromOtherThread, "answer to /version.dat");

    constexpr int kSideBySide = 8;
    std::vector<std::string> answers(kSideBySide);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSideBySide; ++i) {
        threads.emplace_back([&, i] {
            answers[static_cast<std::size_t>(i)] =
                Fetch(server.baseUrl() + "favorite_list.vkp?slow=" + std::to_string(i)).answer;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kSideBySide; ++i)
        EXPECT_EQ(answers[static_cast<std::size_t>(i)],
                  "answer to /favorite_list.vkp?slow=" + std::to_string(i));

    CloseIdleConnections();
    EXPECT_EQ(Fetch(server.baseUrl() + "version.dat?after").answer, "answer to /version.dat?after");
    const std::vector<ScriptedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 3u + kSideBySide);
    EXPECT_EQ(seen[0].connection, 0);
    EXPECT_EQ(seen[1].connection, 0) << "the other thread's request took a new connection";
    int connections = 0;
    for (const ScriptedRequest& request : seen)
        connections = std::max(connections, request.connection + 1);
    EXPECT_EQ(seen.back().onConnection, 0) << "an idle connection outlived its closing";
    EXPECT_EQ(seen.back().connection, connections - 1);
}

// A streamed answer's reader runs on the thread that drives the pool's
// transfers; a request it sends itself must not wait for that thread.
TEST(SharedConnections, ARequestFromAStreamedAnswersReaderIsAnswered) {
    testing::StubServer service([](const std::string& target) {
        return testing::StubAnswer(200, target == "/list" ? "line 1\nline 2\n" : "inner");
    });
    std::vector<std::string> inner;
    const StreamOutcome outcome =
        HttpGetStreamed(HttpOptions{}, service.baseUrl() + "list", [&](std::string_view piece) {
            if (!piece.empty())
                inner.push_back(HttpGet(service.baseUrl() + "inner"));
            return true;
        });
    EXPECT_EQ(outcome, StreamOutcome::Complete);
    ASSERT_FALSE(inner.empty());
    EXPECT_EQ(inner.front(), "inner");
}

TransferLimits Tiny() {
    TransferLimits limits;
    limits.connect = 2s;
    limits.stallTime = 1s;
    limits.stallBytesPerSecond = 1;
    limits.total = 5s;
    limits.maxAnswerBytes = 1 << 20;
    return limits;
}

// Sends the head, then one byte per `gap` until the client leaves.
Then Trickle(int fd, std::chrono::milliseconds gap, const ScriptedSocketServer& server) {
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"))
        return Then::Close;
    while (!server.stopping() && SendAll(fd, "x"))
        std::this_thread::sleep_for(gap);
    return Then::Close;
}

TEST(TransferLimits, ATricklingAnswerEndsAtTheTotalLimit) {
    ScriptedSocketServer* self = nullptr;
    ScriptedSocketServer server(
        [&](const ScriptedRequest&, int fd) { return Trickle(fd, 20ms, *self); });
    self = &server;
    TransferLimits limits = Tiny();
    limits.total = 300ms;
    const Fetched fetched = Fetch(server.baseUrl() + "favorite_list.vkp?id=a", limits);
    EXPECT_EQ(fetched.answer, kHttpError);  // the answer had begun
    ASSERT_EQ(fetched.failures.size(), 1u);
    EXPECT_EQ(fetched.failures[0].kind, TransportFailureKind::TimedOut);
}

TEST(TransferLimits, ATricklingAnswerEndsAtTheStallLimit) {
    ScriptedSocketServer* self = nullptr;
    ScriptedSocketServer server(
        [&](const ScriptedRequest&, int fd) { return Trickle(fd, 100ms, *self); });
    self = &server;
    TransferLimits limits = Tiny();
    limits.stallBytesPerSecond = 1000;  // the trickle brings about 10
    limits.total = 60s;                 // not the limit that ends it
    const Fetched fetched = Fetch(server.baseUrl() + "favorite_list.vkp?id=a", limits);
    EXPECT_EQ(fetched.answer, kHttpError);
    ASSERT_EQ(fetched.failures.size(), 1u);
    EXPECT_EQ(fetched.failures[0].kind, TransportFailureKind::TimedOut);
}

TEST(TransferLimits, SilenceBeforeTheAnswerIsNoConnectionAndSaysSo) {
    ScriptedSocketServer server([](const ScriptedRequest&, int) {
        return Then::KeepOpen;  // never answers; the next read waits for the client to leave
    });
    const Fetched fetched = Fetch(server.baseUrl() + "login_check.vkp?id=a&pwd=p", Tiny());
    EXPECT_EQ(fetched.answer, "");
    ASSERT_EQ(fetched.failures.size(), 1u);
    EXPECT_EQ(fetched.failures[0].kind, TransportFailureKind::TimedOut);
    // Neither the password's cipher text nor any other part of the URL.
    EXPECT_EQ(fetched.failures[0].why.find("pwd"), std::string::npos) << fetched.failures[0].why;
}

TEST(TransferLimits, AnEndlessAnswerEndsAtTheSizeBound) {
    struct Case {
        const char* name;
        std::string head;
    };
    const Case cases[] = {
        {"no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"a length past the bound", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSocketServer* self = nullptr;
        ScriptedSocketServer server([&](const ScriptedRequest&, int fd) {
            const bool chunked = c.head.find("chunked") != std::string::npos;
            const std::string block(64 * 1024, 'a');
            const std::string piece =
                chunked ? "10000\r\n" + block + "\r\n" : block;  // 0x10000 bytes a chunk
            if (SendAll(fd, c.head)) {
                while (!self->stopping() && SendAll(fd, piece)) {
                }
            }
            return Then::Close;
        });
        self = &server;
        const Fetched fetched = Fetch(server.baseUrl() + "favorite_list.vkp?id=a", Tiny());
        EXPECT_EQ(fetched.answer, kHttpError);
        ASSERT_EQ(fetched.failures.size(), 1u);
        EXPECT_EQ(fetched.failures[0].kind, TransportFailureKind::AnswerTooLarge);
    }
}

// Slow, but every gap shorter than the stall limit and the whole within the
// total: it must arrive whole.
TEST(TransferLimits, ASlowButProgressingAnswerArrivesWhole) {
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "SITE," + std::to_string(i) + ",0,name,url,,,\n";
    body += "END";
    ScriptedSocketServer server([&](const ScriptedRequest&, int fd) {
        std::this_thread::sleep_for(300ms);  // the service thinks
        SendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        for (std::size_t at = 0; at < body.size(); at += 200) {
            std::this_thread::sleep_for(100ms);
            if (!SendAll(fd, std::string_view(body).substr(at, 200)))
                break;
        }
        return Then::KeepOpen;
    });
    TransferLimits limits = Tiny();
    limits.stallBytesPerSecond = 100;  // the answer comes at about 2 000 a second
    limits.total = 20s;
    const Fetched fetched = Fetch(server.baseUrl() + "favorite_list.vkp?id=a", limits);
    EXPECT_EQ(fetched.answer, body);
    EXPECT_TRUE(fetched.failures.empty());
}

// The default limits, with time running ten times faster, over a link with
// 2 s / 10 of latency per chunk each way: a login, a large list and an edit
// succeed. (Rates scale up as times scale down.)
TEST(TransferLimits, TheDefaultsFitALinkWithTwoSecondsPerChunk) {
    constexpr int kFaster = 10;
    const TransferLimits defaults;
    TransferLimits scaled;
    scaled.connect = defaults.connect / kFaster;
    scaled.stallTime = defaults.stallTime / kFaster;
    scaled.stallBytesPerSecond = defaults.stallBytesPerSecond * kFaster;
    scaled.total = defaults.total / kFaster;
    ASSERT_GE(scaled.stallTime.count(), 1);

    std::string list = "START\n";
    for (int i = 0; list.size() < 300'000; ++i)
        list += "SITE," + std::to_string(i) + ",0,name,url,,,\n";
    list += "END";
    testing::StubServer service([&](const std::string& target) {
        if (target.starts_with("/favorite_list.vkp"))
            return testing::StubAnswer{200, list};
        return testing::StubAnswer{200, "OK"};
    });
    testing::SlowLinkProxy link(service.port(), std::chrono::milliseconds(2000 / kFaster));
    const std::string base = link.baseUrl();
    EXPECT_EQ(Fetch(base + "login_check.vkp?id=a&pwd=p&key=k", scaled).answer, "OK");
    EXPECT_EQ(Fetch(base + "favorite_list.vkp?id=a&category=1&key=k", scaled).answer, list);
    EXPECT_EQ(Fetch(base + "favorite_site_edit.vkp?idx=3&id=a&category=1&key=k", scaled).answer,
              "OK");
    CloseIdleConnections();
}

// The client a worker thread uses tells a form why its last request got no
// answer, as the painting client does.
TEST(TransportServiceClient, KeepsTheKindOfTheLastFailure) {
    const ServiceClient client = TransportServiceClient(testing::ClosedServiceUrl());
    EXPECT_FALSE(client.LastFailure());
    EXPECT_EQ(client.Get(client.BaseUrl() + "version.dat"), "");
    EXPECT_EQ(client.LastFailure(), TransportFailureKind::NoConnection);

    testing::StubServer service(testing::Always("OK"));
    const ServiceClient answering = TransportServiceClient(service.baseUrl());
    EXPECT_EQ(answering.Get(answering.BaseUrl() + "version.dat"), "OK");
    EXPECT_FALSE(answering.LastFailure());
}

}  // namespace
}  // namespace fav

// The HTTP front under clients that are slow, idle, greedy or malformed: the
// head scanner and the log's path as tables, then a live server whose
// workers such clients must not be able to occupy.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "server/front/request_log.h"
#include "server/request/client_address.h"
#include "server/request/request_head.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/session_state.h"
#include "system/unique_fd.h"

namespace fav::server::testing {
namespace {

using namespace std::chrono_literals;

// ---- the head scanner -----------------------------------------------------

std::string Headers(std::size_t count, std::size_t valueBytes = 1) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += "X-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
    return out;
}

struct HeadCase {
    const char* name;
    std::string bytes;
    HeadState state;
    std::size_t length = 0;  // for Complete
};

TEST(RequestHeadScanner, Table) {
    const std::string get = "GET /version.dat HTTP/1.1\r\n";
    const HeadLimits limits{.maxRequestLine = 64, .maxHeaderCount = 3, .maxHeaderBytes = 100};
    const std::vector<HeadCase> cases = {
        {"request line only", get + "\r\n", HeadState::Complete, get.size() + 2},
        {"with headers, then a pipelined request", get + Headers(3) + "\r\n" + get,
         HeadState::Complete, get.size() + Headers(3).size() + 2},
        {"no blank line yet", get + Headers(2), HeadState::Incomplete},
        {"bare line feeds do not end a head", get + "\n\n", HeadState::Incomplete},
        {"a header over the count", get + Headers(4) + "\r\n", HeadState::HeadersTooLarge},
        {"header bytes over the limit", get + Headers(1, 120) + "\r\n", HeadState::HeadersTooLarge},
        {"an endless header line", get + "X-A: " + std::string(200, 'a'),
         HeadState::HeadersTooLarge},
        {"a long request line", "GET /" + std::string(80, 'a') + " HTTP/1.1\r\n\r\n",
         HeadState::RequestLineTooLong},
        {"an endless request line", "GET /" + std::string(80, 'a'), HeadState::RequestLineTooLong},
        {"empty", "", HeadState::Incomplete},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        RequestHeadScanner whole(limits);
        EXPECT_EQ(whole.Scan(c.bytes), c.state);
        if (c.state == HeadState::Complete) {
            EXPECT_EQ(whole.length(), c.length);
        }
        // Byte by byte, as a slow client sends it: the same verdict.
        RequestHeadScanner slow(limits);
        HeadState state = HeadState::Incomplete;
        for (std::size_t i = 1; i <= c.bytes.size() && state == HeadState::Incomplete; ++i)
            state = slow.Scan(std::string_view(c.bytes).substr(0, i));
        EXPECT_EQ(state, c.state);
        if (c.state == HeadState::Complete) {
            EXPECT_EQ(slow.length(), c.length);
        }
    }
}

TEST(HeadAnnouncesBody, Table) {
    const std::string get = "GET / HTTP/1.1\r\n";
    EXPECT_FALSE(HeadAnnouncesBody(get + "\r\n"));
    EXPECT_FALSE(HeadAnnouncesBody(get + "Content-Length: 0\r\n\r\n"));
    EXPECT_FALSE(HeadAnnouncesBody(get + "X-Content-Length: 5\r\n\r\n"));
    EXPECT_TRUE(HeadAnnouncesBody(get + "Content-Length: 5\r\n\r\n"));
    EXPECT_TRUE(HeadAnnouncesBody(get + "content-length:12\r\n\r\n"));
    EXPECT_TRUE(HeadAnnouncesBody(get + "Transfer-Encoding: chunked\r\n\r\n"));
}

TEST(LoggablePath, NeverPastTheScriptName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/favorite_list.vkp?id=hong&category=3&key=abc", "/favorite_list.vkp"},
        {"/favorite_list.vkp%3Fid=hong&category=3", "/favorite_list.vkp"},
        {"/favorite_list.vkpid=hong&category=3", "/favorite_list.vkp"},
        {"/add_user%2Evkp%3Fid=hong&pwd=SECRET", "/add_user"},
        {"/add_user.VKP?id=hong&pwd=SECRET", "/add_user.VKP"},
        {"//banner.vkp", "//banner.vkp"},
        {"/version.dat", "/version.dat"},
        {"/wp-login.php", "/wp-login.php"},
        {"/a=b&c=d", "/a"},
        {"/" + std::string(100, 'x'), "/" + std::string(63, 'x')},
        {"", ""},
    };
    for (const auto& [target, logged] : cases)
        EXPECT_EQ(LoggablePath(target), logged) << target;
}

struct AddressCase {
    const char* peer;
    const char* forwardedFor;
    const char* realIp;
    const char* client;
};

TEST(ClientAddress, OnlyATrustedProxyNamesTheClient) {
    const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
    const std::vector<AddressCase> cases = {
        {"127.0.0.1", "203.0.113.9", "", "203.0.113.9"},
        {"127.0.0.1", "", "203.0.113.9", "203.0.113.9"},
        {"127.0.0.1", "2001:DB8::1", "", "2001:db8::1"},
        {"::ffff:127.0.0.1", "203.0.113.9", "", "203.0.113.9"},
        {"::1", "203.0.113.9", "198.51.100.1", "203.0.113.9"},
        {"127.0.0.1", "not an address", "", "127.0.0.1"},
        {"127.0.0.1", "", "", "127.0.0.1"},
        {"10.0.0.5", "203.0.113.9", "198.51.100.1", "10.0.0.5"},
    };
    for (const AddressCase& c : cases) {
        RequestHead head;
        head.forwardedFor = c.forwardedFor;
        head.realIp = c.realIp;
        EXPECT_EQ(ClientAddress(c.peer, head, trusted), c.client)
            << c.peer << " " << c.forwardedFor;
        EXPECT_EQ(ClientAddress(c.peer, head, {}), c.peer);
    }
    // Limits count an IPv6 client by its /64.
    EXPECT_EQ(AddressKey("2001:db8:1:2:aaaa::1"), AddressKey("2001:db8:1:2::9"));
    EXPECT_NE(AddressKey("2001:db8:1:2::1"), AddressKey("2001:db8:1:3::1"));
    EXPECT_EQ(AddressKey("203.0.113.9"), "203.0.113.9");
}

TEST(ParseRequestHead, TakesTheLastForwardedAddressAndDropsEverythingElse) {
    RequestHead head;
    ASSERT_TRUE(
        ParseRequestHead("GET /a.vkp?x=1 HTTP/1.1\r\nHost: h\r\nRange: bytes=0-\r\n"
                         "X-Forwarded-For: 1.1.1.1, 203.0.113.9\r\nConnection: close\r\n\r\n",
                         head));
    EXPECT_EQ(head.forwardedFor, "203.0.113.9");
    EXPECT_EQ(HeadForProcessing(head), "GET /a.vkp HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.target, "/a.vkp?x=1");
}

// ---- a live server with few workers and short limits ------------------------

class Front : public ServerTestOnBackend {
protected:
    static constexpr std::size_t kWorkers = 4;

    void Configure(FrontConfig& config) override {
        // The front's own rules, for raw requests that carry no cookie; who
        // may open an account is sessions_test's.
        config.service.sessions = false;
        config.threads = kWorkers;
        config.requestTimeout = 700ms;
        config.idleTimeout = 700ms;
        config.writeTimeout = 700ms;
        config.head =
            HeadLimits{.maxRequestLine = 65536, .maxHeaderCount = 100, .maxHeaderBytes = 16384};
    }

    int Port() const { return server_->port(); }

    // An answer at all: the transport waits up to 30 s for a stalled answer
    // and 300 s in all, so this shows the server still serves, not how soon.
    void ExpectServed() { EXPECT_EQ(Get("version.dat"), FAVORITE_PROJECT_VERSION); }

    // An answer that came while `waiting` still held: the request was not
    // left waiting behind whatever `waiting` watches (a state that, once
    // ended, stays ended).
    void ExpectServedWhile(const std::function<bool()>& waiting) {
        ExpectServed();
        EXPECT_TRUE(waiting()) << "answered only after the others were done with";
    }

    std::string Path(Op op, const std::vector<std::string>& values) const {
        return "/" + BuildRequestUrl("", op, Session().CurrentUserId, values);
    }
};

// Clients that trickle their requests in, byte by byte, on a thread of their
// own until the test ends.
class Tricklers final {
public:
    Tricklers(int port, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            clients_.push_back(std::make_unique<RawClient>(port));
        thread_ = std::thread([this] {
            const std::string request = "GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\n";
            for (std::size_t sent = 0; !stop_ && sent < request.size(); ++sent) {
                for (auto& client : clients_)
                    client->Send(request.substr(sent, 1));
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~Tricklers() {
        stop_ = true;
        thread_.join();
    }

private:
    std::vector<std::unique_ptr<RawClient>> clients_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Deadlines far beyond the test: a request served while the slow and idle
// connections all still wait was not served by their leaving.
class PatientFront : public Front {
protected:
    void Configure(FrontConfig& config) override {
        Front::Configure(config);
        config.requestTimeout = 120s;
        config.idleTimeout = 120s;
    }
};

TEST_P(PatientFront, SlowAndIdleConnectionsLeaveTheWorkersFree) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 0; i < 4 * kWorkers; ++i) {
        idle.push_back(std::make_unique<RawClient>(Port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    std::vector<std::unique_ptr<RawClient>> halfSent;
    for (std::size_t i = 0; i < 4 * kWorkers; ++i) {
        halfSent.push_back(std::make_unique<RawClient>(Port()));
        ASSERT_TRUE(halfSent.back()->Send("GET /version.dat HTTP/1.1\r\nHost:"));
    }
    Tricklers tricklers(Port(), 4 * kWorkers);
    const auto allStillWaiting = [&] {
        for (const auto* clients : {&idle, &halfSent}) {
            for (const auto& client : *clients) {
                if (client->AnythingArrived())
                    return false;
            }
        }
        return true;
    };
    for (int i = 0; i < 20; ++i)
        ExpectServedWhile(allStillWaiting);
}

TEST_P(Front, ARequestMustArriveWholeWithinTheDeadlineFromItsFirstByte) {
    // Each byte comes well within any per-read time-out; the whole request
    // would take several times the deadline.
    RawClient client(Port());
    const std::string request =
        "GET /version.dat HTTP/1.1\r\nHost: " + std::string(40, 'h') + "\r\n\r\n";
    std::string answer;
    std::size_t sent = 0;
    for (; sent < request.size() && answer.empty(); ++sent) {
        if (!client.Send(request.substr(sent, 1)))
            break;
        answer = client.ReadAnswer(100ms);
    }
    EXPECT_LT(sent, request.size());
    EXPECT_EQ(StatusOf(answer), 408) << answer;
    EXPECT_TRUE(client.ClosedWithin(3s));
    ExpectServed();
}

TEST_P(Front, AHalfSentRequestIsAnswered408AtItsDeadlineWhileOthersAreServed) {
    RawClient halfSent(Port());
    ASSERT_TRUE(halfSent.Send("GET /version.dat HTTP/1.1\r\nHost:"));
    const auto sent = std::chrono::steady_clock::now();
    std::string answer;
    int servedMeanwhile = 0;
    // Served while the half-sent request still waited for its answer.
    while (answer.empty() && std::chrono::steady_clock::now() - sent < 5s) {
        ExpectServed();
        if (!halfSent.AnythingArrived())
            ++servedMeanwhile;
        answer = halfSent.ReadAnswer(20ms);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 500ms);  // not long before 700 ms
    EXPECT_GT(servedMeanwhile, 1);
    EXPECT_EQ(StatusOf(answer), 408) << answer;
    EXPECT_TRUE(halfSent.ClosedWithin(3s));
}

TEST_P(Front, AnAnswerTheClientNeverReadsIsDroppedAtTheWriteTimeout) {
    RegisterAndLogin("never-reads");
    const std::int32_t cat = NewCategory("큰 목록");
    ASSERT_GT(cat, 0);
    for (int i = 0; i < 40; ++i) {
        ASSERT_GT(NewSite(cat, 0, "사이트 " + std::to_string(i),
                          "https://www.example.com/" + std::string(100, 'p')),
                  0);
    }
    const std::size_t answerBytes = RawList(cat).size();
    const std::string request =
        "GET " + Path(Op::FavoriteList, {Num(cat)}) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // Pipelined answers far beyond what the kernel buffers of both ends hold
    // (a few MB at most on loopback), from a client with a tiny window that
    // then reads nothing.
    std::string batch;
    while (batch.size() / request.size() * answerBytes < 12 * 1024 * 1024 &&
           batch.size() / request.size() < 900) {
        batch += request;
    }
    RawClient greedy(Port(), 4096);
    std::size_t offset = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (offset < batch.size() && std::chrono::steady_clock::now() < until) {
        const long n = greedy.SendNow(std::string_view(batch).substr(offset));
        if (n < 0)
            break;
        offset += static_cast<std::size_t>(n);
        if (n == 0)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(greedy.Established());
    ExpectServed();
    const auto stuck = std::chrono::steady_clock::now();
    while (greedy.Established() && std::chrono::steady_clock::now() - stuck < 5s)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(greedy.Established());
    ExpectServed();
}

TEST_P(Front, IdleConnectionsAreClosedBeforeAndBetweenRequests) {
    RawClient silent(Port());
    EXPECT_TRUE(silent.ClosedWithin(5s));

    RawClient keptAlive(Port());
    ASSERT_TRUE(keptAlive.Send("GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answer = keptAlive.ReadAnswer();
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_TRUE(keptAlive.ClosedWithin(5s));
}

TEST_P(Front, KeepAliveClientsDoNotHoldBackANewOne) {
    RegisterAndLogin("keeper");
    const std::int32_t cat = NewCategory("목록");
    ASSERT_GT(cat, 0);
    ASSERT_GT(NewSite(cat, 0, "사이트"), 0);
    const std::string request =
        "GET " + Path(Op::FavoriteList, {Num(cat)}) + " HTTP/1.1\r\nHost: x\r\n\r\n";

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < 4 * kWorkers; ++i) {
        clients.emplace_back([&] {
            RawClient client(Port());
            while (!stop) {
                if (!client.Send(request) || StatusOf(client.ReadAnswer()) != 200) {
                    ++failed;
                    return;
                }
                ++answered;
            }
        });
    }
    while (answered < 100)
        std::this_thread::sleep_for(5ms);
    for (int i = 0; i < 20; ++i)
        ExpectServed();
    stop = true;
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(failed, 0);
}

TEST_P(Front, PipelinedRequestsAreAnsweredInOrder) {
    RawClient client(Port());
    ASSERT_TRUE(client.Send(
        "GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\nGET //banner.vkp HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /version.dat HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const std::string first = client.ReadAnswer();
    const std::string second = client.ReadAnswer();
    const std::string third = client.ReadAnswer();
    EXPECT_EQ(BodyOf(first), FAVORITE_PROJECT_VERSION);
    EXPECT_NE(BodyOf(second).find("<"), std::string::npos) << second;
    EXPECT_EQ(BodyOf(third), FAVORITE_PROJECT_VERSION);
    EXPECT_TRUE(client.ClosedWithin(3s));
}

struct HeaderCapCase {
    const char* name;
    std::size_t count;
    std::size_t valueBytes;
    int status;
};

TEST_P(Front, HeaderCountAndSizeAreCappedWith431) {
    const std::vector<HeaderCapCase> cases = {
        // Host and these.
        {"100 headers", 99, 10, 200},
        {"101 headers", 100, 1, 431},
        {"one header of 17 000 bytes", 1, 17000, 431},
        {"headers of 20 000 bytes together", 40, 500, 431},
        {"a flood of 500 000 headers", 500000, 8, 431},
    };
    for (const HeaderCapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before connecting: an idle connection would be closed.
        const std::string headers = Headers(c.count, c.valueBytes);
        RawClient client(Port());
        // The server may answer and close long before a flood is sent: the
        // client stops sending once the answer is there, as an HTTP client
        // that reads while it sends does.
        std::string answer;
        client.Send("GET /version.dat HTTP/1.1\r\nHost: x\r\n");
        for (std::size_t at = 0; at < headers.size() && answer.empty(); at += 65536) {
            if (!client.Send(std::string_view(headers).substr(at, 65536)))
                break;
            answer = client.ReadAnswer(1ms);
        }
        if (answer.empty()) {
            client.Send("\r\n");
            answer = client.ReadAnswer();
        }
        EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 200);
        if (c.status == 431) {
            EXPECT_TRUE(client.ClosedWithin(3s));
        }
    }
    ExpectServed();
}

TEST_P(Front, ARequestWithABodyIsRefused) {
    RawClient client(Port());
    ASSERT_TRUE(
        client.Send("GET /version.dat HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"));
    EXPECT_EQ(StatusOf(client.ReadAnswer()), 413);
    EXPECT_TRUE(client.ClosedWithin(3s));
}

TEST_P(Front, HeadServesTheStaticFilesAndIsRefusedOnScripts) {
    RegisterAndLogin("header");
    const std::int32_t cat = NewCategory("목록");
    ASSERT_GT(cat, 0);
    const std::string before = RawList(cat);

    for (const std::string& script : std::vector<std::string>{
             Path(Op::FavoriteFolderAdd, {Num(cat), "0", EncryptText("폴더")}),
             Path(Op::AddCategory, {EncryptText("새 목록")}), Path(Op::FavoriteList, {Num(cat)}),
             "/get_lists.vkp?assort=pwd"}) {
        SCOPED_TRACE(script);
        RawClient client(Port());
        ASSERT_TRUE(client.Send("HEAD " + script + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string answer = client.ReadAnswer(5s, true);
        EXPECT_EQ(StatusOf(answer), 405) << answer;
        EXPECT_NE(answer.find("Allow: GET"), std::string::npos) << answer;
    }
    EXPECT_EQ(RawList(cat), before);
    EXPECT_EQ(CategoryNames(), std::vector<std::string>{"목록"});

    for (const char* file : {"/version.dat", "//banner.vkp"}) {
        SCOPED_TRACE(file);
        RawClient client(Port());
        ASSERT_TRUE(client.Send("HEAD " + std::string(file) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string answer = client.ReadAnswer(5s, true);
        EXPECT_EQ(StatusOf(answer), 200) << answer;
        EXPECT_NE(answer.find("Content-Length: "), std::string::npos) << answer;
    }
}

TEST_P(Front, TheLogHoldsNoQueryAndAlwaysThePeer) {
    RegisterAndLogin("logger", "pw");
    const std::string cipher = EncryptText("비밀 폴더");
    std::string add = Path(Op::FavoriteFolderAdd, {"1", "0", cipher});
    const std::string key = add.substr(add.size() - 32);
    std::string withoutQuestion = add;
    withoutQuestion.erase(withoutQuestion.find('?'), 1);
    std::string encodedQuestion = add;
    encodedQuestion.replace(encodedQuestion.find('?'), 1, "%3F");
    const std::vector<std::string> raw = {
        "GET " + add + " HTTP/1.1\r\n\r\n",
        "GET " + withoutQuestion + " HTTP/1.1\r\n\r\n",
        "GET " + encodedQuestion + " HTTP/1.1\r\n\r\n",
        "HEAD " + add + " HTTP/1.1\r\n\r\n",
        // Refused by the HTTP layer: no version, a broken header line.
        "GET " + add + "\r\n\r\n",
        "GET " + add + " HTTP/1.1\r\nno colon\r\n\r\n",
        // Refused by the front.
        "GET " + add + " HTTP/1.1\r\n" + Headers(200) + "\r\n",
        "GET " + add + " HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
    };
    for (const std::string& request : raw) {
        RawClient client(Port());
        ASSERT_TRUE(client.Send(request));
        EXPECT_NE(client.ReadAnswer(5s, request.starts_with("HEAD")), "") << request;
    }
    EXPECT_EQ(Register("logger", "pw"), "EXIST");

    const std::string log = ReadLog();
    for (const std::string& secret : {cipher, key, std::string("category="),
                                      std::string("id=logger&"), PwdCipher("logger", "pw")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
    std::size_t lines = 0;
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        start = end == std::string::npos ? log.size() : end + 1;
        ++lines;
        // time, peer, method, path, …
        const std::size_t peer = line.find(' ') + 1;
        EXPECT_EQ(line.substr(peer, 10), "127.0.0.1 ") << line;
    }
    EXPECT_GE(lines, raw.size());
}

TEST_P(Front, RangeCompressionAndExpectationsDoNotChangeTheAnswer) {
    RegisterAndLogin("ranger");
    const std::int32_t cat = NewCategory("범위");
    ASSERT_GT(cat, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_GT(NewSite(cat, 0, "사이트 " + std::to_string(i)), 0);
    const std::string list = RawList(cat);
    const std::string banner = BodyOf([&] {
        RawClient client(Port());
        client.Send("GET //banner.vkp HTTP/1.1\r\nHost: x\r\n\r\n");
        return client.ReadAnswer();
    }());
    ASSERT_FALSE(banner.empty());

    std::string manyRanges = "bytes=0-";
    for (int i = 0; i < 2700; ++i)
        manyRanges += ",0-";
    const std::vector<std::pair<const char*, std::string>> headers = {
        {"2 700 ranges", "Range: " + manyRanges},
        {"one range", "Range: bytes=2-5"},
        {"a broken range", "Range: bytes=abc"},
        {"compression", "Accept-Encoding: gzip, deflate, br"},
        {"an expectation", "Expect: 100-continue"},
    };
    for (const auto& [name, header] : headers) {
        SCOPED_TRACE(name);
        for (const auto& [path, body] : {std::pair{Path(Op::FavoriteList, {Num(cat)}), list},
                                         std::pair{std::string("//banner.vkp"), banner}}) {
            RawClient client(Port());
            ASSERT_TRUE(
                client.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + header + "\r\n\r\n"));
            const std::string answer = client.ReadAnswer();
            EXPECT_EQ(StatusOf(answer), 200) << answer.substr(0, 300);
            EXPECT_EQ(BodyOf(answer), body);
            EXPECT_EQ(answer.find("multipart"), std::string::npos);
            EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos);
        }
    }
}

TEST_P(Front, MalformedHeadsAreAnswered400AndClosed) {
    const std::vector<std::string> heads = {
        "GET\t/version.dat HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /version.dat\tHTTP/1.1\r\nHost: x\r\n\r\n",
        "GET  /version.dat HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /version.dat HTTP/1.1\r\nno colon\r\n\r\n",
        "GET /version.dat HTTP/2.0\r\nHost: x\r\n\r\n",
        "get /version.dat HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET version.dat HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /version.dat HTTP/1.1\r\nX-A: a\x01b\r\n\r\n",
    };
    for (const std::string& head : heads) {
        SCOPED_TRACE(head);
        RawClient client(Port());
        // A second request behind it must not be served on that connection.
        ASSERT_TRUE(client.Send(head + "GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string answer = client.ReadAnswer();
        EXPECT_EQ(StatusOf(answer), 400) << answer;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
        EXPECT_TRUE(client.ClosedWithin(3s));
    }
    const std::string log = ReadLog();
    EXPECT_EQ(log.find('\t'), std::string::npos) << log;
    EXPECT_EQ(log.find('\x01'), std::string::npos) << log;
    ExpectServed();
}

TEST_P(Front, PipelinedRequestsBeforeAHalfCloseAreAllAnswered) {
    RawClient client(Port());
    ASSERT_TRUE(client.Send(
        "GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\nGET //banner.vkp HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
    client.ShutdownWrite();
    EXPECT_EQ(BodyOf(client.ReadAnswer()), FAVORITE_PROJECT_VERSION);
    EXPECT_NE(BodyOf(client.ReadAnswer()).find("<"), std::string::npos);
    EXPECT_EQ(BodyOf(client.ReadAnswer()), FAVORITE_PROJECT_VERSION);
    EXPECT_TRUE(client.ClosedWithin(3s));
}

// One request over a connection that asks for TCP Fast Open: the request
// goes in the SYN when the kernel holds a cookie from an earlier connection.
struct FastOpenAnswer {
    std::string answer;
    bool synDataTaken = false;  // the server took the request with the SYN
};

FastOpenAnswer GetWithFastOpen(int port, const std::string& request) {
    FastOpenAnswer result;
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    if (!fd || ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_FASTOPEN_CONNECT, &one, sizeof one) != 0)
        return result;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Returns at once; the SYN leaves with the first write.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
        return result;
    ::shutdown(fd.Get(), SHUT_WR);
    const timeval wait{5, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd.Get(), buffer, sizeof buffer, 0)) > 0;)
        result.answer.append(buffer, static_cast<std::size_t>(got));
    tcp_info info{};
    socklen_t size = sizeof info;
    result.synDataTaken = ::getsockopt(fd.Get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                          (info.tcpi_options & TCPI_OPT_SYN_DATA) != 0;
    return result;
}

// A client that reached the server before sends its request in the SYN and
// is answered as any other; the first contact, without a cookie yet, too.
TEST_P(Front, ARequestThatCameWithTheSynIsAnswered) {
    int fastOpen = 0;
    std::ifstream("/proc/sys/net/ipv4/tcp_fastopen") >> fastOpen;
    if ((fastOpen & 3) != 3)
        GTEST_SKIP() << "this kernel takes no TCP Fast Open for clients and servers both";
    ASSERT_EQ(server_->front().fastOpenRefused(), "");
    const std::string request = "GET /version.dat HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const FastOpenAnswer first = GetWithFastOpen(Port(), request);
    EXPECT_EQ(BodyOf(first.answer), FAVORITE_PROJECT_VERSION);
    const FastOpenAnswer again = GetWithFastOpen(Port(), request);
    EXPECT_EQ(BodyOf(again.answer), FAVORITE_PROJECT_VERSION);
    EXPECT_TRUE(again.synDataTaken) << "the listener does not take data in the SYN";
}

// Few connections, so the limit is reached.
class FrontConnectionLimit : public Front {
protected:
    void Configure(FrontConfig& config) override {
        Front::Configure(config);
        config.idleTimeout = 30s;
        config.requestTimeout = 30s;
        config.maxConnections = 3;
    }
};

TEST_P(FrontConnectionLimit, AtTheLimitTheLongestIdleGoesNeverARequestUnderWay) {
    // The request under way began first: older, yet not the one to go.
    RawClient slow(Port());
    ASSERT_TRUE(slow.Send("GET /version.dat HTTP/1.1\r\nHost:"));
    ASSERT_TRUE(slow.ReadAnswer(100ms).empty());  // it has reached the server
    RawClient idle(Port());
    ASSERT_TRUE(idle.connected());
    RawClient served(Port());
    ASSERT_TRUE(served.Send("GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(BodyOf(served.ReadAnswer()), FAVORITE_PROJECT_VERSION);
    // A fourth connection takes the place of the one idle longest.
    RawClient newcomer(Port());
    ASSERT_TRUE(newcomer.Send("GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(BodyOf(newcomer.ReadAnswer()), FAVORITE_PROJECT_VERSION);
    EXPECT_TRUE(idle.ClosedWithin(3s));
    // The request under way is still answered once it is complete.
    ASSERT_TRUE(slow.Send(" x\r\n\r\n"));
    EXPECT_EQ(BodyOf(slow.ReadAnswer()), FAVORITE_PROJECT_VERSION);
}

// Answers that clients take slowly or never, with small socket buffers at
// the server, so what the kernel holds stays far below a list.
class FrontAnswerMemory : public Front {
protected:
    void Configure(FrontConfig& config) override {
        Front::Configure(config);
        config.writeTimeout = 30s;  // only the memory limit drops anything here
        config.sendBufferBytes = 8192;
        config.maxAnswerBytes = maxAnswerBytes_;
    }

    // A category whose list is about `sites` × 11 KB.
    std::int32_t BigCategory(const std::string& name, int sites) {
        const std::int32_t cat = NewCategory(name);
        for (int i = 0; i < sites; ++i) {
            if (NewSite(cat, 0, name + " " + std::to_string(i),
                        "https://example.com/" + std::string(8000, 'a' + i % 26)) <= 0)
                return 0;
        }
        return cat;
    }

    // Waits until `count` connections hold an answer they have not taken.
    bool WaitForUnsent(std::size_t count) {
        for (int i = 0; i < 1000 && server_->front().Stats().answersUnsent != count; ++i)
            std::this_thread::sleep_for(10ms);
        return server_->front().Stats().answersUnsent == count;
    }

    // Waits until the front has counted a dropped answer and logged it.
    bool WaitForDropNoted() {
        const auto noted = [this] {
            return server_->front().Stats().droppedAnswers > 0 &&
                   ReadLog().find("answer(s) dropped") != std::string::npos;
        };
        for (int i = 0; i < 1000 && !noted(); ++i)
            std::this_thread::sleep_for(10ms);
        return noted();
    }

    std::size_t maxAnswerBytes_ = std::size_t{512} * 1024 * 1024;
};

TEST_P(FrontAnswerMemory, ClientsThatDoNotReadShareOneCopyOfAList) {
    RegisterAndLogin("sharer");
    const std::int32_t cat = BigCategory("공유", 30);
    ASSERT_GT(cat, 0);
    const std::string list = RawList(cat);
    ASSERT_GT(list.size(), 300000u);
    ASSERT_TRUE(WaitForUnsent(0));
    constexpr std::size_t kClients = 40;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(Port(), 4096));
        ASSERT_TRUE(clients.back()->Send("GET " + Path(Op::FavoriteList, {Num(cat)}) +
                                         " HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    ASSERT_TRUE(WaitForUnsent(kClients));
    // One list and the heads; a copy each would be 40 lists.
    const std::size_t held = server_->front().Stats().heldAnswerBytes;
    EXPECT_GE(held, list.size());
    EXPECT_LT(held, list.size() + kClients * 1024);
    for (auto& client : clients)
        EXPECT_EQ(BodyOf(client->ReadAnswer(20s)), list);
    ASSERT_TRUE(WaitForUnsent(0));
    EXPECT_EQ(server_->front().Stats().heldAnswerBytes, 0u);
    EXPECT_EQ(server_->front().Stats().droppedAnswers, 0u);
}

TEST_P(FrontAnswerMemory, UnsentAnswersOverTheLimitAreDroppedStalestFirst) {
    maxAnswerBytes_ = 500 * 1024;
    StopServer();
    StartServer();
    RegisterAndLogin("hoarder");
    const std::int32_t first = BigCategory("첫째", 30);
    const std::int32_t second = BigCategory("둘째", 30);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const std::string secondList = RawList(second);
    ASSERT_GT(secondList.size(), 300000u);
    // The list just read may still be counted until the server's next turn;
    // counted as the stale one, it would let the fresh answer be taken first
    // and so be the one dropped.
    ASSERT_TRUE(WaitForUnsent(0));

    RawClient stale(Port(), 4096);
    ASSERT_TRUE(
        stale.Send("GET " + Path(Op::FavoriteList, {Num(first)}) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(WaitForUnsent(1));
    // Two different lists do not fit: the one that has waited longest goes.
    RawClient fresh(Port(), 4096);
    ASSERT_TRUE(fresh.Send("GET " + Path(Op::FavoriteList, {Num(second)}) +
                           " HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(BodyOf(fresh.ReadAnswer(20s)), secondList);
    EXPECT_TRUE(stale.ClosedWithin(5s));
    // The event thread counts and logs the drop just after closing the stale
    // connection, and may come to it after the fresh answer has gone out.
    EXPECT_TRUE(WaitForDropNoted());
    EXPECT_EQ(server_->front().Stats().droppedAnswers, 1u);
    ExpectServed();
}

// The kernel's send buffer as the server sets it by default.
class FrontSendBuffer : public FrontAnswerMemory {
protected:
    void Configure(FrontConfig& config) override {
        FrontAnswerMemory::Configure(config);
        config.sendBufferBytes = FrontConfig{}.sendBufferBytes;
    }
};

// A client that does not read a list of 1.6 MB: the kernel takes a bounded
// part of it, and the rest stays in the server's counted answer memory,
// where the limits on answer memory apply, instead of in the kernel's.
TEST_P(FrontSendBuffer, TheKernelHoldsABoundedPartOfAnUnreadAnswer) {
    RegisterAndLogin("slowreader");
    const std::int32_t cat = BigCategory("느림", 150);
    ASSERT_GT(cat, 0);
    const std::string list = RawList(cat);
    ASSERT_GT(list.size(), 1500000u);
    ASSERT_TRUE(WaitForUnsent(0));
    RawClient reader(Port(), 4096);
    ASSERT_TRUE(
        reader.Send("GET " + Path(Op::FavoriteList, {Num(cat)}) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(WaitForUnsent(1));
    std::this_thread::sleep_for(500ms);  // the kernel takes what it will
    // Twice the send buffer (the kernel doubles it) and the reader's window.
    EXPECT_GE(server_->front().Stats().heldAnswerBytes, list.size() - 768 * 1024);
}

// A log that nobody reads: a pipe whose reading end stays open and unread.
class FrontStalledLog : public Front {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(pipe_), 0);
        stalled_ = fdopen(pipe_[1], "w");
        Front::SetUp();
    }
    void TearDown() override {
        Front::TearDown();  // gives up on the stalled log within a second
        if (stalled_ != nullptr)
            std::fclose(stalled_);
        ::close(pipe_[0]);
    }
    void Configure(FrontConfig& config) override {
        Front::Configure(config);
        config.log = stalled_;
        config.logQueueBytes = 4096;
    }
    int pipe_[2] = {-1, -1};
    std::FILE* stalled_ = nullptr;
};

TEST_P(FrontStalledLog, RequestsAreServedAndTheLostLinesCounted) {
    // Far more lines than the pipe and the queue hold together.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(Get("version.dat"), FAVORITE_PROJECT_VERSION) << i;
    // Once the log is read again, it says how many lines it lost.
    const int flags = fcntl(pipe_[0], F_GETFL);
    fcntl(pipe_[0], F_SETFL, flags | O_NONBLOCK);
    std::string logged;
    for (int i = 0; i < 1000 && logged.find("dropped") == std::string::npos; ++i) {
        char chunk[65536];
        const ssize_t n = ::read(pipe_[0], chunk, sizeof chunk);
        if (n > 0)
            logged.append(chunk, static_cast<std::size_t>(n));
        else
            std::this_thread::sleep_for(10ms);
        if (i % 10 == 0)
            Get("version.dat");  // a line that makes the writer note its losses
    }
    EXPECT_NE(logged.find("log line(s) dropped"), std::string::npos);
}

// ---- a flood beyond the queue of waiting requests -------------------------

class FrontFlood : public Front {
protected:
    static constexpr std::size_t kQueued = 4;

    void Configure(FrontConfig& config) override {
        Front::Configure(config);
        config.maxQueued = kQueued;
    }
};

TEST_P(FrontFlood, RequestsBeyondTheQueueAreRefusedAtOnceAndNothingRefusedIsStored) {
    RegisterAndLogin("flood");
    const std::int32_t cat = NewCategory("홍수");
    ASSERT_GT(cat, 0);
    // Another process holds the database's write lock, so every change waits
    // on a worker until the lock goes: the workers are all taken, as behind a
    // slow disk.
    auto other = std::make_unique<Db>(DbPath());
    auto lock = std::make_unique<Transaction>(*other);

    constexpr std::size_t kFlood = 30;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < kFlood; ++i) {
        clients.push_back(std::make_unique<RawClient>(Port()));
        const std::string add =
            Path(Op::FavoriteSiteAdd, {Num(cat), "0", EncryptText("사이트 " + std::to_string(i)),
                                       EncryptText("https://example.com/"), "", "", ""});
        ASSERT_TRUE(clients.back()->Send("GET " + add + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    std::vector<std::string> answers(kFlood);
    const auto sent = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - sent < 1s) {
        for (std::size_t i = 0; i < kFlood; ++i) {
            if (answers[i].empty())
                answers[i] = clients[i]->ReadAnswer(5ms);
        }
    }
    std::size_t refused = 0;
    for (std::size_t i = 0; i < kFlood; ++i) {
        if (answers[i].empty())
            continue;
        EXPECT_EQ(StatusOf(answers[i]), 503) << answers[i];
        EXPECT_TRUE(BodyOf(answers[i]).starts_with("ERROR")) << answers[i];
        EXPECT_TRUE(clients[i]->ClosedWithin(3s));
        ++refused;
    }
    EXPECT_GE(refused, kFlood - kWorkers - kQueued);
    // A newcomer is not left hanging either: refused at once while the queue
    // is full, or (when a worker took a queued request between the flood and
    // now) queued and served in turn.
    RawClient newcomer(Port());
    ASSERT_TRUE(newcomer.Send("GET /version.dat HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string newcomerAnswer = newcomer.ReadAnswer(500ms);
    const bool newcomerRefused = !newcomerAnswer.empty();
    if (newcomerRefused) {
        EXPECT_EQ(StatusOf(newcomerAnswer), 503) << newcomerAnswer;
    }

    lock.reset();  // the database is free again
    std::set<std::int32_t> stored;
    for (std::size_t i = 0; i < kFlood; ++i) {
        if (!answers[i].empty())
            continue;
        const std::string answer = clients[i]->ReadAnswer(5s);
        ASSERT_EQ(StatusOf(answer), 200) << answer;
        const std::string body = BodyOf(answer);
        ASSERT_TRUE(body.starts_with("OK,")) << body;
        stored.insert(std::stoi(body.substr(3)));
    }
    EXPECT_EQ(stored.size(), kFlood - refused);
    std::set<std::int32_t> listed;
    for (const ListEntry& entry : List(cat))
        listed.insert(entry.idx);
    EXPECT_EQ(listed, stored);
    if (!newcomerRefused) {
        EXPECT_EQ(StatusOf(newcomer.ReadAnswer(5s)), 200);
    }
    ExpectServed();

    const std::string log = ReadLog();
    std::size_t logged = 0;
    for (std::size_t at = log.find(" 503 "); at != std::string::npos;
         at = log.find(" 503 ", at + 1))
        ++logged;
    EXPECT_EQ(logged, refused + (newcomerRefused ? 1 : 0)) << log;
}
// ---- unfinished requests ------------------------------------------------------

class FrontUnfinishedHeads : public Front {
protected:
    void Configure(FrontConfig& config) override {
        Front::Configure(config);
        config.requestTimeout = 20s;  // the heads stay unfinished while the test looks
        config.maxHeadBytesPerAddress = 512 * 1024;
        config.maxHeadBytes = 4 * 1024 * 1024;
    }
    bool WaitForHeadBytes(const std::function<bool(std::size_t)>& wanted) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            if (wanted(server_->front().Stats().headBytes))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// Connections from one address that each send most of a long request line
// and stop: past that address's share they are answered 503 and closed, the
// memory they held is counted down to nothing when they go, and everybody
// else is served meanwhile.
TEST_P(FrontUnfinishedHeads, UnfinishedRequestsFromOneAddressAreBounded) {
    const std::string start = "GET /" + std::string(60000, 'a');
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<RawClient>(Port()));
        ASSERT_TRUE(clients.back()->Send(start));
    }
    std::size_t refused = 0;
    for (auto& client : clients) {
        const std::string answer = client->ReadAnswer(300ms);
        if (!answer.empty()) {
            EXPECT_EQ(StatusOf(answer), 503) << answer.substr(0, 200);
            ++refused;
        }
    }
    // 40 heads of 60 KB are 2.4 MB; the address may hold 512 KiB.
    EXPECT_GE(refused, 25u);
    EXPECT_LE(server_->front().Stats().headBytes, 512u * 1024 + 256 * 1024);
    ExpectServed();
    clients.clear();
    EXPECT_TRUE(WaitForHeadBytes([](std::size_t bytes) { return bytes == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Backends, Front, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, PatientFront, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, FrontUnfinishedHeads, ::testing::Values(Backend::Sqlite),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, FrontAnswerMemory, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, FrontSendBuffer, ::testing::Values(Backend::Sqlite), BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, FrontConnectionLimit, ::testing::Values(Backend::Sqlite),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, FrontStalledLog, ::testing::Values(Backend::Sqlite), BackendName);
// The flood pins the workers with another connection's SQLite write lock.
INSTANTIATE_TEST_SUITE_P(Sqlite, FrontFlood, ::testing::Values(Backend::Sqlite), BackendName);

}  // namespace
}  // namespace fav::server::testing

// The dead-link check against web servers on loopback: every kind of result
// a user is told, the bounds on requests at once, the own-network guard and
// a cancel part-way. Names go through the checker's resolver seam only, so
// no name server is ever asked.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "link_check/link_check.h"
#include "link_check_server.h"
#include "loopback_ports.h"

namespace fav {
namespace {

using namespace std::chrono_literals;
using testing::LinkCheckServer;
using testing::PageAnswer;

// Quick limits, the test's hosts only, its servers on loopback allowed.
LinkCheckOptions TestOptions() {
    // The request timeout is well under the 3000 ms delay of the slow page, so that page ends as
    // TimedOut. The server's handler is still waiting then, and the server's destructor wakes it.
    // The site.test and other.test names reach the loopback servers only through this host list.
    // With listedHostsOnly, a name left out of the list gets no look-up at all. gone.test is
    // listed with no address, and the tests expect it to be a host that does not resolve.
    LinkCheckOptions options;
    options.connectTimeout = 2'000ms;
    options.requestTimeout = 400ms;
    options.allowOwnNetwork = true;
    options.listedHostsOnly = true;
    options.hosts = {{"site.test", "127.0.0.1"}, {"other.test", "127.0.0.1"}, {"gone.test", ""}};
    return options;
}

// One row of the table. status is the last HTTP status seen, and it is 0 when no answer came, as
// for a timeout. movedTo is turned into a full address with url() before it is compared.
struct Case {
    const char* what;
    std::string path;  // on the plain server, as site.test
    LinkVerdict verdict;
    long status;
    std::string movedTo;  // a path on the server, "" for none
};

TEST(CheckLinks, TellsEachKindOfAnswerInTheUsersWords) {
    LinkCheckServer server({
        {"/ok", {200}},
        {"/slow", {200, "", 3'000ms}},
        {"/nohead", {200, "", 0ms, true}},
        {"/missing", {404}},
        {"/removed", {410}},
        {"/broken", {500}},
        {"/busy", {503}},
        {"/private", {403}},
        {"/old", {301, "/older"}},
        {"/older", {308, "/new"}},
        {"/new", {200}},
        {"/temporary", {302, "/ok"}},
        {"/moved-then-temporary", {301, "/temporary"}},
        {"/moved-to-nothing", {301, "/missing"}},
        {"/loop", {302, "/loop"}},
        {"/to-ftp", {301, "ftp://site.test/file"}},
    });
    // Every address uses the name site.test, so the requests reach the loopback server through the
    // resolver seam and carry that name in the Host header.
    const auto url = [&](const std::string& path) { return server.Url("site.test", path); };
    // The order of cases is also the order of the results, and the index checks below use it:
    // index 3 is /missing, 5 is /broken and 8 is /old. For /old, 301 goes to /older and 308 goes
    // to /new, which answers 200. That is two permanent steps, so the verdict is Moved to /new. In
    // the moved-then-temporary case, movedTo stops at /temporary, the last address a permanent
    // redirect reached. The redirect to ftp is told as NotWebAddress with the 301 that led there.
    const std::vector<Case> cases = {
        {"works", "/ok", LinkVerdict::Works, 200, ""},
        {"answers too slowly", "/slow", LinkVerdict::TimedOut, 0, ""},
        {"refuses HEAD, GET works", "/nohead", LinkVerdict::Works, 200, ""},
        {"not found", "/missing", LinkVerdict::NotFound, 404, ""},
        {"gone", "/removed", LinkVerdict::NotFound, 410, ""},
        {"server error", "/broken", LinkVerdict::ServerError, 500, ""},
        {"unavailable", "/busy", LinkVerdict::ServerError, 503, ""},
        {"forbidden", "/private", LinkVerdict::Refused, 403, ""},
        {"permanent chain", "/old", LinkVerdict::Moved, 200, "/new"},
        {"temporary redirect", "/temporary", LinkVerdict::Works, 200, ""},
        {"moved, then temporary", "/moved-then-temporary", LinkVerdict::Moved, 200, "/temporary"},
        {"moved to a missing page", "/moved-to-nothing", LinkVerdict::NotFound, 404, ""},
        {"redirect circle", "/loop", LinkVerdict::TooManyRedirects, 302, ""},
        {"redirect to ftp", "/to-ftp", LinkVerdict::NotWebAddress, 301, ""},
    };
    std::vector<std::string> urls;
    for (const Case& c : cases)
        urls.push_back(url(c.path));
    // One result comes back for each address, in the same order as the addresses.
    const std::vector<LinkResult> results = CheckLinks(urls, TestOptions());
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(results[i].verdict, cases[i].verdict) << LinkResultText(results[i]);
        EXPECT_EQ(results[i].status, cases[i].status);
        // An empty expected path means no new address is offered, so movedTo must stay empty and
        // is not expanded into a URL.
        EXPECT_EQ(results[i].movedTo, cases[i].movedTo.empty() ? "" : url(cases[i].movedTo));
    }
    // The HEAD refused was asked again with GET; a page that works was not.
    EXPECT_GE(server.Requests("GET"), 1u);
    // finalUrl is set only when a redirect happened. For /old it is the end of the two-step chain,
    // and redirects counts both steps.
    EXPECT_EQ(results[0].finalUrl, "");
    EXPECT_EQ(results[8].finalUrl, url("/new"));
    EXPECT_EQ(results[8].redirects, 2);
    // The user's text for an HTTP failure carries the status in parentheses.
    EXPECT_EQ(LinkResultText(results[3]), "없는 페이지 (404)");
    EXPECT_EQ(LinkResultText(results[5]), "서버 오류 (500)");
}

// Each link is asked with HEAD first. GET is sent only to confirm an error before it is told, so
// the working page costs one HEAD and the missing page costs a HEAD and a GET.
TEST(CheckLinks, ConfirmsAnErrorWithGetBeforeTellingIt) {
    LinkCheckServer server({{"/missing", {404}}, {"/ok", {200}}});
    const auto results = CheckLinks(
        {server.Url("site.test", "/missing"), server.Url("site.test", "/ok")}, TestOptions());
    EXPECT_EQ(results[0].verdict, LinkVerdict::NotFound);
    EXPECT_EQ(results[1].verdict, LinkVerdict::Works);
    EXPECT_EQ(server.Requests("HEAD"), 2u);
    EXPECT_EQ(server.Requests("GET"), 1u);  // only the missing page's
}

TEST(CheckLinks, NamesThatDoNotResolveAndAddressesThatAreNoWebAddresses) {
    LinkCheckServer server({{"/ok", {200}}, {"/to-gone", {301, "http://gone.test/x"}}});
    const std::vector<std::string> urls = {
        "http://gone.test/page",              // the seam says it does not resolve
        "https://unlisted.test/",             // not listed: no look-up, no host
        server.Url("site.test", "/to-gone"),  // a redirect to a name that does not resolve
        "javascript:alert(1)",
        "file:///etc/passwd",
        "ftp://site.test/",
        "",
        "site.test:" + std::to_string(server.port()) + "/ok",  // no scheme: http://
    };
    const auto results = CheckLinks(urls, TestOptions());
    const std::vector<LinkVerdict> expected = {
        LinkVerdict::NoSuchHost,    LinkVerdict::NoSuchHost,    LinkVerdict::NoSuchHost,
        LinkVerdict::NotWebAddress, LinkVerdict::NotWebAddress, LinkVerdict::NotWebAddress,
        LinkVerdict::NotWebAddress, LinkVerdict::Works,
    };
    for (std::size_t i = 0; i < urls.size(); ++i)
        EXPECT_EQ(results[i].verdict, expected[i]) << urls[i];
    EXPECT_EQ(server.Requests(), 2u);  // the redirect and the page without a scheme
}

TEST(CheckLinks, ARefusedConnectionIsNoAnswer) {
    const int closedPort = testing::ClosedPort();
    const auto results =
        CheckLinks({"http://site.test:" + std::to_string(closedPort) + "/"}, TestOptions());
    EXPECT_EQ(results[0].verdict, LinkVerdict::ConnectionFailed);
}

TEST(CheckLinks, ChecksTheOwnNetworkOnlyWhenTheUserAgrees) {
    LinkCheckServer server({{"/ok", {200}}});
    LinkCheckOptions options = TestOptions();
    options.allowOwnNetwork = false;
    // A public-looking name that leads into the user's network counts too.
    const auto refused = CheckLinks(
        {server.Url("127.0.0.1", "/ok"), server.Url("site.test", "/ok"), "http://[::1]:1/"},
        options);
    for (const LinkResult& result : refused)
        EXPECT_EQ(result.verdict, LinkVerdict::OwnNetwork) << LinkResultText(result);
    EXPECT_EQ(server.Requests(), 0u);

    options.allowOwnNetwork = true;
    const auto allowed = CheckLinks({server.Url("127.0.0.1", "/ok")}, options);
    EXPECT_EQ(allowed[0].verdict, LinkVerdict::Works);
}

TEST(IsOwnNetworkAddress, KnowsThePrivateRangesAndTheIpv6FormsThatReachThem) {
    const struct {
        const char* address;
        bool own;
    } cases[] = {
        {"127.0.0.1", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"192.168.1.1", true},
        {"169.254.0.5", true},
        {"100.64.0.1", true},
        {"0.0.0.0", true},
        {"224.0.0.1", true},
        {"::1", true},
        {"::", true},
        {"fe80::1", true},
        {"fc00::1", true},
        {"fd12::1", true},
        {"ff02::1", true},
        {"not an address", true},
        {"8.8.8.8", false},
        {"172.32.0.1", false},
        {"172.15.255.255", false},
        {"192.169.0.1", false},
        {"100.128.0.1", false},
        {"2001:db9::1", false},
        {"2a00:1450::1", false},
        // IPv4-mapped and IPv4-compatible ("::a.b.c.d"): the IPv4 address.
        {"::ffff:192.168.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"::127.0.0.1", true},
        {"::10.0.0.1", true},
        {"::7f00:1", true},
        {"::8.8.8.8", false},
        {"::ffff:0:192.168.0.1", true},
        // NAT64's well-known prefix carries the IPv4 address; a local one
        // (64:ff9b:1::/48) is the user's network whatever it carries.
        {"64:ff9b::127.0.0.1", true},
        {"64:ff9b::c0a8:101", true},
        {"64:ff9b::808:808", false},
        {"64:ff9b:1::808:808", true},
        {"64:ff9b:1:ffff::1", true},
        // 6to4 carries it after its prefix, Teredo inverted at the end.
        {"2002:7f00:1::1", true},
        {"2002:a00:1::", true},
        {"2002:808:808::1", false},
        {"2001:0:4136:e378:8000:63bf:80ff:fffe", true},
        {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", false},
        // Site-local, deprecated but still routed inside some networks.
        {"fec0::1", true},
        {"feff:ffff::1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnNetworkAddress(c.address), c.own) << c.address;
}

// Writes the test authority's certificate to a folder of its own and points caFile at it. That
// certificate is the only one this check can trust. TearDown deletes the folder.
class TlsCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps test processes that run at the same time from
        // sharing or deleting each other's folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("link-check-ca-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any check reads the file.
        std::ofstream(folder_ / "ca.pem") << authority_.CertPem();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    LinkCheckOptions Options() const {
        LinkCheckOptions options = TestOptions();
        options.caFile = (folder_ / "ca.pem").string();
        return options;
    }

    // This is made when the fixture is built, so it exists before SetUp writes it out.
    testing::Credential authority_ = testing::MakeAuthority("link check test CA");
    std::filesystem::path folder_;
};

TEST_F(TlsCheck, TrustsOnlyVerifiedCertificatesOfTheRightName) {
    const testing::Credential good =
        testing::IssueServerCertificate(authority_, "DNS:site.test,DNS:other.test");
    // Made by itself, as a careless server's certificate is.
    const testing::Credential selfSigned = testing::detail::MakeCredential(
        "site.test", nullptr, false, "DNS:site.test", -testing::kDay, testing::kDay);
    const testing::Credential expired = testing::IssueServerCertificate(
        authority_, "DNS:site.test", -2 * testing::kDay, -testing::kDay);
    LinkCheckServer trusted({{"/ok", {200}}}, good);
    LinkCheckServer untrusted({{"/ok", {200}}}, selfSigned);
    LinkCheckServer stale({{"/ok", {200}}}, expired);
    const auto results = CheckLinks(
        {trusted.Url("site.test", "/ok", "https"), untrusted.Url("site.test", "/ok", "https"),
         stale.Url("site.test", "/ok", "https"),
         // The certificate names other names than 127.0.0.1.
         trusted.Url("127.0.0.1", "/ok", "https")},
        Options());
    EXPECT_EQ(results[0].verdict, LinkVerdict::Works);
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i].verdict, LinkVerdict::CertificateUntrusted) << i;
    EXPECT_EQ(LinkResultText(results[1]), "인증서를 신뢰할 수 없음");
    // The untrusted server's handler never ran, so the failed handshake stopped the check before
    // any HTTP request.
    EXPECT_EQ(untrusted.Requests(), 0u);
}

// Even i goes to other.test and odd i goes to site.test, 12 URLs each. The 300 ms delay keeps each
// request open long enough to overlap with others. "PORT" stands in the URLs until the server
// exists, because the server needs the full page map when it is built.
TEST(CheckLinks, KeepsToTheBoundsOnRequestsAtOnce) {
    std::map<std::string, PageAnswer> pages;
    std::vector<std::string> urls;
    for (int i = 0; i < 24; ++i) {
        const std::string path = "/slow" + std::to_string(i);
        pages[path] = PageAnswer{200, "", 300ms};
        // Half on each of two names of the same server.
        urls.push_back(std::string("http://") + (i % 2 ? "site.test" : "other.test") + ":" +
                       "PORT" + path);
    }
    LinkCheckServer server(pages);
    for (std::string& url : urls)
        url.replace(url.find("PORT"), 4, std::to_string(server.port()));
    LinkCheckOptions options = TestOptions();
    options.requestTimeout = 5'000ms;
    // With two names at three each, at most 6 run at once, which is under the overall bound of 10.
    // So the per-host bound is the one that binds: MostAtOnce is at most 6, and above 3 only if
    // both names ran together.
    options.maxPerHost = 3;
    options.maxInFlight = 10;
    const auto results = CheckLinks(urls, options);
    for (const LinkResult& result : results)
        EXPECT_EQ(result.verdict, LinkVerdict::Works);
    EXPECT_EQ(server.MostAtOncePerHost(), 3u);
    // Both names up to their bound together, never more.
    EXPECT_LE(server.MostAtOnce(), 6u);
    EXPECT_GT(server.MostAtOnce(), 3u);

    // Here the overall bound of 4 is below two names times three, so it caps the total. A fresh
    // server is used because the first server's highest counts are never reset.
    options.maxInFlight = 4;
    LinkCheckServer second(pages);
    for (std::string& url : urls) {
        const auto colon = url.rfind(':');
        url = url.substr(0, colon + 1) + std::to_string(second.port()) +
              url.substr(url.find('/', colon));
    }
    CheckLinks(urls, options);
    EXPECT_LE(second.MostAtOnce(), 4u);
    EXPECT_LE(second.MostAtOncePerHost(), 3u);
}

TEST(CheckLinks, ACancelPartWayStopsAtOnceAndLeavesTheRestUnchecked) {
    std::map<std::string, PageAnswer> pages;
    for (int i = 0; i < 40; ++i)
        pages["/p" + std::to_string(i)] = PageAnswer{200, "", 150ms};
    LinkCheckServer server(pages);
    std::vector<std::string> urls;
    for (int i = 0; i < 40; ++i)
        urls.push_back(server.Url("site.test", "/p" + std::to_string(i)));
    // The finished callback receives the number of links done so far and cancels when that number
    // reaches 4. There are 40 pages with a 150 ms delay each, so most of them are still waiting at
    // that point.
    CancelToken cancel;
    LinkCheckOptions options = TestOptions();
    options.requestTimeout = 5'000ms;
    options.cancel = &cancel;
    std::size_t told = 0;
    options.finished = [&](std::size_t, const LinkResult&, std::size_t done) {
        told = done;
        if (done == 4)
            cancel.Cancel();
    };
    const auto results = CheckLinks(urls, options);
    // told stays 4, so no result was reported after the cancel. Exactly 36 of the 40 stay
    // NotChecked, so requests already under way when the cancel came are also left unchecked.
    // Fewer than 10 requests ever reach the server.
    EXPECT_EQ(told, 4u);
    const auto unchecked = std::count_if(results.begin(), results.end(), [](const LinkResult& r) {
        return r.verdict == LinkVerdict::NotChecked;
    });
    EXPECT_EQ(unchecked, 36);
    EXPECT_LT(server.Requests(), 10u);
}

}  // namespace
}  // namespace fav

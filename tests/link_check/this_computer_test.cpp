// The own-network guard against addresses of this computer that no range
// tells: in a network namespace of the test's own (tests/browser/offline_run),
// documentation addresses are put on its loopback interface, where a
// service listens as a service bound to every interface would on a public
// address of the computer. Skipped where no such namespace can be made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "link_check/link_check.h"
#include "link_check/this_computer.h"
#include "link_check_server.h"

namespace fav {
namespace {

using namespace std::chrono_literals;
using testing::LinkCheckServer;

// Addresses no range counts as the user's own network.
constexpr const char* kOwnV4 = "198.51.100.7";
constexpr const char* kOwnV6 = "2001:db8::7";
constexpr const char* kLaterV4 = "198.51.100.8";

bool AddToLoopback(const std::string& address) {
    const std::string command = "ip addr add " + address + " dev lo" +
                                (address.find(':') != std::string::npos ? " nodad" : "") +
                                " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

class ThisComputer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* network = std::getenv("FAVORITE_TEST_NETWORK");
        if (network == nullptr || std::string(network) != "loopback-only")
            GTEST_SKIP() << "not in a network namespace of its own, where addresses can be added";
        ASSERT_TRUE(AddToLoopback(std::string(kOwnV4) + "/32"));
        ASSERT_TRUE(AddToLoopback(std::string(kOwnV6) + "/128"));
    }

    static LinkCheckOptions Options(bool allowOwnNetwork) {
        LinkCheckOptions options;
        options.connectTimeout = 2'000ms;
        options.requestTimeout = 2'000ms;
        options.allowOwnNetwork = allowOwnNetwork;
        options.listedHostsOnly = true;
        options.hosts = {{"public.test", kOwnV4}, {"public6.test", kOwnV6}};
        return options;
    }
};

// Unticked, every way to this computer's own addresses is refused before a
// request; ticked, the same addresses are checked.
TEST_F(ThisComputer, ItsOwnAddressesAreCheckedOnlyWhenTheUserAgrees) {
    LinkCheckServer v4({{"/ok", {200}}}, kOwnV4);
    LinkCheckServer v6({{"/ok", {200}}}, kOwnV6);
    ASSERT_GT(v4.port(), 0);
    ASSERT_GT(v6.port(), 0);
    const std::string port4 = std::to_string(v4.port());
    const std::vector<std::string> urls = {
        v4.Url(kOwnV4, "/ok"),
        v4.Url("public.test", "/ok"),
        "http://[::ffff:" + std::string(kOwnV4) + "]:" + port4 + "/ok",
        "http://[::" + std::string(kOwnV4) + "]:" + port4 + "/ok",
        "http://[2002:c633:6407::1]:" + port4 + "/ok",
        "http://[" + std::string(kOwnV6) + "]:" + std::to_string(v6.port()) + "/ok",
        v6.Url("public6.test", "/ok"),
    };
    const auto refused = CheckLinks(urls, Options(false));
    ASSERT_EQ(refused.size(), urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i)
        EXPECT_EQ(refused[i].verdict, LinkVerdict::OwnNetwork)
            << urls[i] << ": " << LinkResultText(refused[i]);
    EXPECT_EQ(v4.Requests(), 0u);
    EXPECT_EQ(v6.Requests(), 0u);

    const auto allowed = CheckLinks({urls[0], urls[1], urls[2], urls[5]}, Options(true));
    for (const LinkResult& result : allowed)
        EXPECT_EQ(result.verdict, LinkVerdict::Works) << LinkResultText(result);
}

// An address the computer takes on after the program started is its own from
// then on: the interfaces are read at every check.
TEST_F(ThisComputer, AnAddressTakenOnLaterIsItsOwnFromThenOn) {
    EXPECT_FALSE(IsThisComputersAddress(kLaterV4));
    const std::string url = "http://" + std::string(kLaterV4) + ":9/";
    EXPECT_NE(CheckLinks({url}, Options(false))[0].verdict, LinkVerdict::OwnNetwork);

    ASSERT_TRUE(AddToLoopback(std::string(kLaterV4) + "/32"));
    EXPECT_TRUE(IsThisComputersAddress(kLaterV4));
    EXPECT_TRUE(IsThisComputersAddress("64:ff9b::c633:6408"));
    EXPECT_EQ(CheckLinks({url}, Options(false))[0].verdict, LinkVerdict::OwnNetwork);
}

}  // namespace
}  // namespace fav

/*
 * Checks the request wrappers against a local StubServer that records every request target. The
 * WrapperTest fixture fills the shared Session() with a user id and derived cipher key and resets
 * the whole session afterwards. Use() then points the client at a server. The name-adding wrappers
 * first ask whether a name exists and try "name (2)", "name (3)" and so on, then add under the
 * first free one. Tests decode the recorded ciphertext to check which names were asked. Edits and
 * positions must get an exact "OK" back. Separate tests cover the base URL taken from the
 * environment and line splitting.
 */
#include "service/request_wrappers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "loopback_ports.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/service_client.h"
#include "service/session_state.h"
#include "stub_server.h"

namespace fav {
namespace {

using testing::StubAnswer;
using testing::StubServer;

// Points the session at a stub server for one test.
class WrapperTest : public ::testing::Test {
protected:
    // Must run after the server exists and before any wrapper call, since service_ starts with an
    // empty base URL.
    void Use(StubServer& server) { service_ = ServiceClient(server.baseUrl(), &HttpGet); }
    void SetUp() override {
        Session().CurrentUserId = "hong";
        Session().SessionCipherKey = DeriveSessionKey("hong");
    }
    void TearDown() override { Session() = SessionState{}; }

    ServiceClient service_{"", &HttpGet};

    // The plain value of `key` in a recorded request target.
    static std::string Param(const std::string& target, const std::string& key) {
        // Searching for "?key=" and then "&key=" keeps "key=" from matching inside "keyword=". The
        // value returned is still URL-encoded and runs to the next "&" or to the end of the
        // target.
        const std::string needle = key + "=";
        std::size_t at = target.find("?" + needle);
        if (at == std::string::npos)
            at = target.find("&" + needle);
        if (at == std::string::npos)
            return "<missing>";
        const std::size_t start = at + 1 + needle.size();
        return target.substr(start, target.find('&', start) - start);
    }
    static bool StartsWith(const std::string& text, const std::string& prefix) {
        // rfind starting at position 0 can only match at the start.
        return text.rfind(prefix, 0) == 0;
    }
};

// Answers "EXIST" for the first `taken` checks, then `afterwards`.
StubServer::Script TakenNames(int taken, std::string afterwards, std::string addAnswer) {
    // The counter lives in a shared_ptr so that every copy of the returned script counts the same
    // checks.
    auto count = std::make_shared<int>(0);
    return [=](const std::string& target) {
        if (target.find("exist.vkp") != std::string::npos) {
            return StubAnswer{200, (*count)++ < taken ? "EXIST" : afterwards};
        }
        return StubAnswer{200, addAnswer};
    };
}

TEST_F(WrapperTest, FolderTakesFirstFreeNameAndReportsIt) {
    StubServer server(TakenNames(2, "NO EXIST", "OK,57"));
    Use(server);
    std::string name = "새 폴더";
    // The name argument is updated to the name actually used. With two names taken, "새 폴더" and
    // "(2)" answer EXIST, "(3)" is free, and four requests go out: three checks and the add.
    EXPECT_EQ(AddFolderNamed(service_, 7, 12, name), 57);
    EXPECT_EQ(name, "새 폴더 (3)");

    const auto targets = server.targets();
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(DecryptText(Param(targets[0], "name")), "새 폴더");
    EXPECT_EQ(DecryptText(Param(targets[1], "name")), "새 폴더 (2)");
    EXPECT_EQ(DecryptText(Param(targets[2], "name")), "새 폴더 (3)");
    EXPECT_TRUE(
        StartsWith(targets[3], "/favorite_folder_add.vkp?id=hong&category=7&parent=12&name="));
    // Deterministic encryption means the add sends exactly the ciphertext that was checked.
    EXPECT_EQ(Param(targets[3], "name"), Param(targets[2], "name"));
}

TEST_F(WrapperTest, FreeNameSearchStopsAtAnyAnswerButExist) {
    // Only an exact "EXIST" means taken. Empty, "ERROR", "NO EXIST" and lowercase "exist" all end
    // the search. One taken name gives one more check and the add for "(2)", which makes three
    // requests.
    for (const std::string stop : {"", "ERROR", "NO EXIST", "exist"}) {
        StubServer server(TakenNames(1, stop, "OK,9"));
        Use(server);
        EXPECT_EQ(AddCategoryNamed(service_, "업무"), 9) << "stop answer [" << stop << "]";
        const auto targets = server.targets();
        ASSERT_EQ(targets.size(), 3u);
        EXPECT_TRUE(StartsWith(targets[2], "/add_category.vkp?id=hong&category="));
        EXPECT_EQ(DecryptText(Param(targets[2], "category")), "업무 (2)");
    }
}

TEST_F(WrapperTest, AllNamesTakenKeepsTheNinetyNinthCandidate) {
    // Every check answers EXIST, so the search stops after 99 checks, the base name plus "(2)" to
    // "(99)", and still adds under "(99)": 100 requests.
    StubServer server(TakenNames(1000, "EXIST", "OK,3"));
    Use(server);
    std::string name = "폴더";
    EXPECT_EQ(AddFolderNamed(service_, 1, 0, name), 3);
    EXPECT_EQ(name, "폴더 (99)");
    EXPECT_EQ(server.targets().size(), 100u);
}

TEST_F(WrapperTest, RefusedOrIndexlessAddGivesZero) {
    // "OK" with no index and "OK,abc" count as failure just like a refusal, and the wrappers
    // return 0.
    for (const std::string answer : {"OK", "ERROR", "", "FAIL", "OK,abc"}) {
        StubServer server(TakenNames(0, "NO EXIST", answer));
        Use(server);
        std::string name = "a";
        EXPECT_EQ(AddFolderNamed(service_, 1, 0, name), 0) << answer;
        EXPECT_EQ(name, "a") << "name replaced although nothing was added";
        EXPECT_EQ(AddCategoryNamed(service_, "a"), 0) << answer;
        EXPECT_EQ(AddSite(service_, 1, 0, {"n", "u", "", "", ""}), 0) << answer;
    }
}

TEST_F(WrapperTest, SiteAddEditAndPositionSendTheirValues) {
    StubServer server([](const std::string& target) {
        return StubAnswer{200, target.find("site_add") != std::string::npos ? "OK,88" : "OK"};
    });
    Use(server);
    // Site values go out as name, url, keyword, login id and login password, and the index
    // returned is taken from "OK,88".
    EXPECT_EQ(AddSite(service_, 7, 12, {"N", "U", "", "I", "P"}), 88);
    EXPECT_TRUE(EditSite(service_, 88, 7, 12, {"N", "U", "K", "", ""}));
    EXPECT_TRUE(SetPosition(service_, 7, 88, 0));
    const auto t = server.targets();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(StartsWith(t[0],
                           "/favorite_site_add.vkp?id=hong&category=7&parent=12&name=N&url=U"
                           "&keyword=&login_id=I&login_pwd=P&key="));
    EXPECT_TRUE(StartsWith(t[1], "/favorite_site_edit.vkp?idx=88&id=hong&category=7&parent=12"));
    EXPECT_TRUE(StartsWith(t[2], "/favorite_set_pos.vkp?id=hong&category=7&idx=88&pos=0&key="));
}

TEST_F(WrapperTest, EditAndPositionNeedExactlyOk) {
    // "OK,1" and "OKAY" pass IsOkAnswer but are still refused here.
    for (const std::string answer : {"OK,1", "OKAY", "", "ERROR"}) {
        StubServer server(testing::Always(answer));
        Use(server);
        EXPECT_FALSE(EditSite(service_, 1, 1, 0, {}));
        EXPECT_FALSE(SetPosition(service_, 1, 1, 0));
    }
}

TEST_F(WrapperTest, NoServerGivesZeroWithoutThrowing) {
    // Nothing listens at this URL, so every call fails at the transport and the wrappers must turn
    // that into 0 or false.
    service_ = ServiceClient(testing::ClosedServiceUrl(), &HttpGet);
    std::string name = "x";
    EXPECT_EQ(AddFolderNamed(service_, 1, 0, name), 0);
    EXPECT_FALSE(SetPosition(service_, 1, 2, 3));
}

TEST_F(WrapperTest, UnencodableIdEndsTheWrapperQuietly) {
    StubServer server(testing::Always("OK,1"));
    Use(server);
    // A 40,000-character id cannot be put into the URL. The wrapper reports on stderr, which the
    // test captures, and returns 0 before any request reaches the server.
    Session().CurrentUserId = std::string(40'000, 'a');
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AddSite(service_, 1, 0, {"n", "", "", "", ""}), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(server.targets().empty());
}

TEST(ServiceBaseUrl, FromEnvironmentWithTrailingSlash) {
    ::unsetenv("FAVORITE_SERVICE_URL");
    // With the variable unset, the default local address is used.
    EXPECT_EQ(ServiceBaseUrl(), "http://127.0.0.1:8480/");
    ::setenv("FAVORITE_SERVICE_URL", "http://host:1/base", 1);
    // A missing trailing slash is added, so script names can be appended directly.
    EXPECT_EQ(ServiceBaseUrl(), "http://host:1/base/");
    ::unsetenv("FAVORITE_SERVICE_URL");
}

TEST(SplitAtLineFeeds, KeepsEveryPiece) {
    using V = std::vector<std::string>;
    // Empty input gives no pieces at all, but a trailing line feed leaves an empty last piece.
    // Only "\n" splits, so a "\r" stays on its line.
    EXPECT_EQ(SplitAtLineFeeds(""), V{});
    EXPECT_EQ(SplitAtLineFeeds("a"), V{"a"});
    EXPECT_EQ(SplitAtLineFeeds("*userid*\npasswd\n"), (V{"*userid*", "passwd", ""}));
    EXPECT_EQ(SplitAtLineFeeds("a\r\nb"), (V{"a\r", "b"}));
    EXPECT_EQ(SplitAtLineFeeds("\n\n"), (V{"", "", ""}));
}

}  // namespace
}  // namespace fav

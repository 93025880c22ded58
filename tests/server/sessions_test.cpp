// Only the owner opens an account: every script of an account needs the
// session a login_check "OK" starts, on both backends. An id alone, a wrong
// password, another user's session, an ended session: each reads nothing and
// changes nothing; the owner's session goes on across a restart and, on
// PostgreSQL, across server processes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "server/accounts/session_cookie.h"
#include "server/accounts/session_store.h"
#include "server/protocol/request_check.h"
#include "server/storage/postgresql/pg_session_store.h"
#include "server/storage/sqlite/sqlite_session_store.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/md5.h"
#include "service/session_state.h"

namespace fav::server::testing {
namespace {

constexpr const char* kPassword = "비밀번호 1234";

// What a request answered, and whether the transport was told the session
// ended (status 401).
struct Reply {
    std::string body;
    bool sessionEnded = false;
};

class Sessions : public ServerTestOnBackend {
protected:
    void Configure(FrontConfig& config) override {
        // Every check asks the database, so an end in another process shows
        // at once; the memory of checked sessions has its own test.
        config.service.sessionPolicy.recheckAfter = std::chrono::milliseconds(0);
        config.service.sessionPolicy.perUser = perUser_;
        config.service.sessions = sessionsOn_;
        if (trustProxy_)
            config.trustedProxies = {"127.0.0.1"};
    }

    // A request for `user` that sends `cookies` (and keeps none) to `base`.
    static Reply Send(const std::string& base, const std::string& cookies, Op op,
                      const std::string& user, const std::vector<std::string>& values) {
        Reply reply;
        HttpOptions options;
        options.keepCookies = false;
        options.cookies = std::make_shared<const SecretText>(cookies);
        options.onSessionEnded = [&](const std::string&) { reply.sessionEnded = true; };
        reply.body = HttpGetWith(options, BuildRequestUrl(base, op, user, values));
        return reply;
    }
    Reply Send(const std::string& cookies, Op op, const std::string& user,
               const std::vector<std::string>& values) const {
        return Send(server_->BaseUrl(), cookies, op, user, values);
    }

    // The session cookie the transport keeps for this server.
    std::string KeptCookie() const {
        return std::string(SessionCookies(HttpOptions{}, server_->BaseUrl()).View());
    }

    // Values every check of `op` lets through, for `user`.
    static std::vector<std::string> ValuesFor(Op op, const std::string& user) {
        std::vector<std::string> values;
        for (std::string_view key : Describe(op).queryKeys) {
            if (key == "id")
                continue;
            switch (KindOf(op, key)) {
                case ValueKind::Number:
                    values.emplace_back("1");
                    break;
                case ValueKind::Word:
                    values.emplace_back("pwd");
                    break;
                case ValueKind::Handle:
                    values.emplace_back(kSessionHandleChars, 'a');
                    break;
                case ValueKind::Digest:
                    values.emplace_back("0123456789abcdef0123456789abcdef");
                    break;
                default:
                    values.push_back(EncryptWithKey(DeriveSessionKey(user), "x"));
                    break;
            }
        }
        return values;
    }

    // The owner's account as the owner sees it: one category, one site.
    void MakeOwnersAccount() {
        RegisterAndLogin("owner", kPassword);
        category_ = NewCategory("업무");
        ASSERT_GT(category_, 0);
        ASSERT_GT(NewSite(category_, 0, "은행", "https://bank.example/"), 0);
        ownerCookie_ = KeptCookie();
        ASSERT_EQ(ownerCookie_.empty(), !sessionsOn_);
    }

    // Every script of an account, sent for the owner with `cookies`: each
    // answers "NO SESSION" with 401, and the account is as it was.
    void ExpectNothingReadOrChanged(const std::string& cookies, const std::string& why) {
        for (const OperationSpec& operation : AllOperations()) {
            switch (operation.op) {
                case Op::LoginCheck:
                case Op::AddUser:
                case Op::GetLists:
                case Op::Logout:
                    continue;
                default:
                    break;
            }
            const Reply reply =
                Send(cookies, operation.op, "owner", ValuesFor(operation.op, "owner"));
            EXPECT_EQ(reply.body, kAnswerNoSession) << why << ": " << operation.script;
            EXPECT_TRUE(reply.sessionEnded) << why << ": " << operation.script;
        }
        // The owner, logged in anew, finds the account as it was.
        ForgetSessionCookies();
        ASSERT_EQ(Login("owner", kPassword), "OK") << why;
        EXPECT_EQ(Outline(category_), "은행") << why;
        EXPECT_EQ(CategoryNames(), std::vector<std::string>{"업무"}) << why;
    }

    std::string AgeSessionsSql(const char* column) const {
        const std::string name(column);
        return pg_ ? "UPDATE sessions SET " + name + " = " + name + " - interval '30 days'"
                   : "UPDATE sessions SET " + name + " = " + name + " - 30 * 86400000";
    }

    // A store of this backend's kind beside the server's, with its own policy.
    std::unique_ptr<SessionStore> StoreBeside(const SessionPolicy& policy) const {
        if (pg_)
            return std::make_unique<PgSessionStore>(std::make_shared<PgPool>(DbLocation(), 2),
                                                    policy);
        return std::make_unique<SqliteSessionStore>(dir_.path() / "sessions-beside.db", policy);
    }

    std::size_t perUser_ = 10;
    bool sessionsOn_ = true;
    bool trustProxy_ = false;
    std::int32_t category_ = 0;
    std::string ownerCookie_;
};

TEST_P(Sessions, AnIdAloneReadsAndChangesNothing) {
    MakeOwnersAccount();
    ExpectNothingReadOrChanged("", "no cookie");
    ExpectNothingReadOrChanged("favorite_session=" + NewSessionToken(), "a made-up token");
    ExpectNothingReadOrChanged("favorite_session=not-a-token", "no token at all");
}

TEST_P(Sessions, AWrongPasswordStartsNoSession) {
    MakeOwnersAccount();
    ForgetSessionCookies();
    EXPECT_EQ(Login("owner", "틀린 비밀번호"), "NO PWD");
    EXPECT_EQ(KeptCookie(), "");
    ExpectNothingReadOrChanged(KeptCookie(), "after a wrong password");
}

TEST_P(Sessions, AnotherUsersSessionOpensOnlyThatAccount) {
    MakeOwnersAccount();
    ASSERT_EQ(Register("mallory", kPassword), "OK");
    ASSERT_EQ(Login("mallory", kPassword), "OK");
    const std::string mallorys = KeptCookie();
    ASSERT_NE(mallorys, ownerCookie_);
    ExpectNothingReadOrChanged(mallorys, "another user's session");
    // That session is mallory's own.
    EXPECT_FALSE(Send(mallorys, Op::GetCategoryList, "mallory", {}).sessionEnded);
}

TEST_P(Sessions, AnEndedSessionOpensNothing) {
    MakeOwnersAccount();
    QueryRows(AgeSessionsSql("last_used").c_str());
    ExpectNothingReadOrChanged(ownerCookie_, "unused too long");

    const std::string relogged = KeptCookie();
    ASSERT_FALSE(relogged.empty());
    QueryRows(AgeSessionsSql("created").c_str());
    ExpectNothingReadOrChanged(relogged, "too old");
}

TEST_P(Sessions, ALogoutEndsTheSessionAndDropsTheCookie) {
    MakeOwnersAccount();
    const std::string before = ownerCookie_;
    EXPECT_EQ(Call(Op::Logout, {}), "OK");
    EXPECT_EQ(KeptCookie(), "") << "the service told the client to drop it";
    // The old token, sent anyway, opens nothing; a logout without any
    // session is no error.
    ExpectNothingReadOrChanged(before, "a logged-out session");
    EXPECT_EQ(Send("", Op::Logout, "owner", {}).body, "OK");
}

TEST_P(Sessions, TheOwnersSessionOutlivesARestart) {
    MakeOwnersAccount();
    StopServer();
    StartServer();
    const Reply list = Send(ownerCookie_, Op::FavoriteList, "owner", {Num(category_)});
    EXPECT_FALSE(list.sessionEnded);
    EXPECT_NE(list.body.find("START"), std::string::npos) << list.body;
}

TEST_P(Sessions, TheOldestSessionGoesBeyondTheBound) {
    perUser_ = 2;
    StopServer();
    StartServer();
    ASSERT_EQ(Register("owner", kPassword), "OK");
    std::vector<std::string> cookies;
    for (int i = 0; i < 3; ++i) {
        ForgetSessionCookies();
        ASSERT_EQ(Login("owner", kPassword), "OK");
        cookies.push_back(KeptCookie());
    }
    EXPECT_TRUE(Send(cookies[0], Op::GetCategoryList, "owner", {}).sessionEnded);
    EXPECT_FALSE(Send(cookies[1], Op::GetCategoryList, "owner", {}).sessionEnded);
    EXPECT_FALSE(Send(cookies[2], Op::GetCategoryList, "owner", {}).sessionEnded);
}

TEST_P(Sessions, APasswordCheckBesideTheSessionKeepsIt) {
    MakeOwnersAccount();
    // The site editor's check sends the session and keeps no new cookie.
    const Reply check = Send(ownerCookie_, Op::LoginCheck, "owner",
                             {EncryptWithKey(DeriveSessionKey("owner"), kPassword)});
    EXPECT_EQ(check.body, "OK");
    EXPECT_EQ(QueryRows("SELECT count(*) FROM sessions"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_FALSE(Send(ownerCookie_, Op::GetCategoryList, "owner", {}).sessionEnded);
}

TEST_P(Sessions, OnlyAHashOfTheTokenIsStored) {
    MakeOwnersAccount();
    const std::string token(SessionCookieIn(ownerCookie_));
    ASSERT_TRUE(IsSessionTokenForm(token)) << ownerCookie_;
    const auto rows = QueryRows("SELECT token_hash, name, address FROM sessions");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], SessionTokenHash(token));
    EXPECT_EQ(rows[0][1], "owner");
    EXPECT_EQ(rows[0][2], "127.0.0.1");
}

TEST_P(Sessions, WithSessionsOffAnIdAloneStillOpensTheAccount) {
    sessionsOn_ = false;
    StopServer();
    StartServer();
    MakeOwnersAccount();
    const Reply list = Send("", Op::FavoriteList, "owner", {Num(category_)});
    EXPECT_FALSE(list.sessionEnded);
    EXPECT_NE(list.body.find("START"), std::string::npos);
}

TEST_P(Sessions, EveryProcessOnTheDatabaseKnowsTheSession) {
    if (!pg_)
        GTEST_SKIP() << "one process owns a SQLite database";
    MakeOwnersAccount();
    LiveServer second(FastServiceConfig(DbLocation(), FAVORITE_SERVER_DATA_DIR), nullptr,
                      [this](FrontConfig& config) { Configure(config); });
    const Reply list =
        Send(second.BaseUrl(), ownerCookie_, Op::FavoriteList, "owner", {Num(category_)});
    EXPECT_FALSE(list.sessionEnded);
    EXPECT_NE(list.body.find("START"), std::string::npos) << list.body;
    // Ended through the first, refused by the second.
    EXPECT_EQ(Call(Op::Logout, {}), "OK");
    EXPECT_TRUE(Send(second.BaseUrl(), ownerCookie_, Op::FavoriteList, "owner", {Num(category_)})
                    .sessionEnded);
}

TEST_P(Sessions, TheCookieIsForThisServiceAndItsScriptsOnly) {
    ASSERT_EQ(Register("owner", kPassword), "OK");
    const std::string login =
        BuildRequestUrl("/", Op::LoginCheck, "owner", {PwdCipher("owner", kPassword)});
    const auto setCookieOf = [&](const std::string& extraHeaders) {
        RawClient client(server_->port());
        client.Send("GET " + login + " HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "\r\n");
        const std::string answer = client.ReadAnswer();
        const std::size_t at = answer.find("Set-Cookie: ");
        return at == std::string::npos ? std::string()
                                       : answer.substr(at, answer.find("\r\n", at) - at);
    };
    const std::string plain = setCookieOf("");
    EXPECT_TRUE(plain.starts_with("Set-Cookie: favorite_session=")) << plain;
    EXPECT_NE(plain.find("; HttpOnly"), std::string::npos) << plain;
    EXPECT_NE(plain.find("; SameSite=Strict"), std::string::npos) << plain;
    EXPECT_NE(plain.find("; Path=/"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Secure"), std::string::npos) << plain;
    // A client cannot claim https; the trusted proxy can.
    EXPECT_EQ(setCookieOf("X-Forwarded-Proto: https\r\n").find("Secure"), std::string::npos);
    trustProxy_ = true;
    StopServer();
    StartServer();
    EXPECT_NE(setCookieOf("X-Forwarded-Proto: https\r\n").find("; Secure"), std::string::npos);
}

// A burst of requests on PostgreSQL costs one look-up in the database.
TEST_P(Sessions, APostgresProcessAsksOncePerBurst) {
    if (!pg_)
        GTEST_SKIP() << "SQLite looks sessions up in its own file";
    SessionPolicy policy;
    policy.recheckAfter = std::chrono::seconds(60);
    PgSessionStore store(std::make_shared<PgPool>(DbLocation(), 2), policy);
    const std::string token = store.Start("owner", "127.0.0.1");
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(store.Check(token, "owner"));
    EXPECT_EQ(store.DatabaseChecks(), 1u);
    EXPECT_FALSE(store.Check(token, "mallory"));
    store.End(token);
    EXPECT_FALSE(store.Check(token, "owner"));
}

TEST_P(Sessions, ABusySessionOutlivesAShortIdleLimit) {
    // A last use written once a minute and judged against a two-second idle
    // limit ended every session two seconds after its login, however busy.
    SessionPolicy policy;
    policy.idle = std::chrono::seconds(2);
    policy.recheckAfter = std::chrono::milliseconds(0);
    const auto store = StoreBeside(policy);
    const std::string token = store->Start("owner", "127.0.0.1");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(store->Check(token, "owner"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Unused, it ends: within the idle limit and one touch interval of it.
    std::this_thread::sleep_for(IdleAllowance(policy) + std::chrono::milliseconds(100));
    EXPECT_FALSE(store->Check(token, "owner"));
}

TEST(SessionTouch, IsAQuarterOfTheIdleLimitAtMostAndNeverZero) {
    struct Case {
        std::chrono::milliseconds idle, touchEvery, touch;
    };
    using std::chrono::milliseconds;
    using std::chrono::minutes;
    for (const Case& c : {Case{minutes(240), minutes(1), minutes(1)},
                          Case{minutes(1), minutes(1), milliseconds(15000)},
                          Case{milliseconds(2), minutes(1), milliseconds(1)}}) {
        SessionPolicy policy;
        policy.idle = c.idle;
        policy.touchEvery = c.touchEvery;
        EXPECT_EQ(TouchInterval(policy), c.touch) << c.idle.count();
        EXPECT_EQ(IdleAllowance(policy), c.idle + c.touch) << c.idle.count();
    }
}

TEST_P(Sessions, AnEndDuringAPostgresCheckIsNotUndoneByItsMemory) {
    if (!pg_)
        GTEST_SKIP() << "SQLite keeps no memory of checked sessions";
    SessionPolicy policy;
    policy.recheckAfter = std::chrono::seconds(60);
    PgSessionStore store(std::make_shared<PgPool>(DbLocation(), 2), policy);
    const std::string token = store.Start("owner", "127.0.0.1");
    bool ended = false;
    store.SetAfterLookUpForTest([&] {
        if (!ended) {
            ended = true;
            store.End(token);
        }
    });
    // The check read the session live before the end; what it remembered
    // then took the ended session for live for another minute.
    store.Check(token, "owner");
    ASSERT_TRUE(ended);
    EXPECT_FALSE(store.Check(token, "owner"));
}

INSTANTIATE_TEST_SUITE_P(Backends, Sessions, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing

// watch.vkp: answered at once when the account is past the revision the PC
// knows; otherwise held, without a thread, until the account changes (in
// this process, or on PostgreSQL through another server process) or the
// hold's limit passes; 401 without a session, as every script of an
// account. On both backends.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "server/storage/backend/store_backend.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/session_state.h"

namespace fav::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Watch : public ServerTestOnBackend {
protected:
    void Configure(FrontConfig& config) override { config.service.watchHold = hold_; }

    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        RegisterAndLogin("hong");
        cookie_ = SessionCookies(HttpOptions{}, server_->BaseUrl()).View();
        cat_ = NewCategory("업무");
        ASSERT_GT(cat_, 0);
    }

    // A watch request of `user` on a connection of its own, with `cookie`.
    std::unique_ptr<RawClient> StartWatch(std::int64_t since, const std::string& user = "hong",
                                          const std::string* cookie = nullptr) const {
        auto client = std::make_unique<RawClient>(server_->port());
        client->Send(WatchRequest(since, user, cookie != nullptr ? *cookie : cookie_));
        return client;
    }
    static std::string WatchRequest(std::int64_t since, const std::string& user,
                                    const std::string& cookie) {
        return "GET " + BuildRequestUrl("/", Op::Watch, user, {Num(since)}) +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "\r\n";
    }

    // Waits until the front holds `count` watches.
    bool Parked(std::size_t count) const {
        const auto until = Clock::now() + 5s;
        while (Clock::now() < until) {
            if (server_->front().Stats().parked == count)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    static std::int64_t AccountRevision() {
        for (const std::string& line : SplitAtLineFeeds(Call(Op::GetCategoryList, {}))) {
            if (line.starts_with("REV,"))
                return std::stoll(line.substr(4));
        }
        return -1;
    }

    std::chrono::milliseconds hold_ = 20s;
    std::string cookie_;
    std::int32_t cat_ = 0;
};

TEST_P(Watch, AnsweredAtOnceWhenTheAccountIsAhead) {
    const std::int64_t revision = AccountRevision();
    ASSERT_GT(revision, 0);
    for (const std::int64_t since : {std::int64_t{0}, revision - 1}) {
        const auto client = StartWatch(since);
        const std::string answer = client->ReadAnswer(2s);
        EXPECT_EQ(StatusOf(answer), 200);
        EXPECT_EQ(BodyOf(answer), "OK," + Num(revision));
    }
    EXPECT_EQ(server_->front().Stats().parked, 0u);
}

TEST_P(Watch, WithoutASessionItIsRefusedLikeEveryScriptOfAnAccount) {
    const std::string none;
    const auto client = StartWatch(0, "hong", &none);
    const std::string answer = client->ReadAnswer(2s);
    EXPECT_EQ(StatusOf(answer), 401);
    EXPECT_EQ(BodyOf(answer), "NO SESSION");
}

// Held without an answer until a change; then answered with the new
// revision at once, and the connection goes on serving.
TEST_P(Watch, HeldUntilTheAccountChangesAndTheConnectionGoesOn) {
    const std::int64_t revision = AccountRevision();
    const auto client = StartWatch(revision);
    ASSERT_TRUE(Parked(1));
    // Display state is no change of the account, and another account's
    // change is not this one's.
    const std::int32_t folder = NewFolder(cat_, 0, "폴더");
    const std::int64_t afterFolder = revision + 1;
    ASSERT_EQ(BodyOf(client->ReadAnswer(2s)), "OK," + Num(afterFolder));
    ASSERT_TRUE(client->Send(WatchRequest(afterFolder, "hong", cookie_)));
    ASSERT_TRUE(Parked(1));
    ASSERT_EQ(Call(Op::SetFolderClose, {Num(folder)}), "OK");
    EXPECT_FALSE(client->AnythingArrived());

    const auto changed = Clock::now();
    ASSERT_GT(NewSite(cat_, folder, "새 사이트"), 0);
    const std::string answer = client->ReadAnswer(2s);
    const auto took = Clock::now() - changed;
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_EQ(BodyOf(answer), "OK," + Num(afterFolder + 1));
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(Parked(0));
    // Kept alive: the next request on it is served.
    ASSERT_TRUE(client->Send(WatchRequest(0, "hong", cookie_)));
    EXPECT_EQ(BodyOf(client->ReadAnswer(2s)), "OK," + Num(afterFolder + 1));
}

TEST_P(Watch, EveryWatchOfTheAccountIsWokenAndNoOtherAccountsOne) {
    const std::int64_t mine = AccountRevision();
    const std::string hongCookie = cookie_;
    RegisterAndLogin("kim");
    const std::string kimCookie(SessionCookies(HttpOptions{}, server_->BaseUrl()).View());
    UseUser("hong");
    std::vector<std::unique_ptr<RawClient>> pcs;
    for (int i = 0; i < 3; ++i)
        pcs.push_back(StartWatch(mine, "hong", &hongCookie));
    const auto kim = StartWatch(0, "kim", &kimCookie);
    ASSERT_TRUE(Parked(4));
    // As hong, whose cookie the transport no longer keeps.
    RawClient rename(server_->port());
    rename.Send(
        "GET " +
        BuildRequestUrl("/", Op::RenameCategory, "hong", {Num(cat_), EncryptText("새 이름")}) +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + hongCookie + "\r\n\r\n");
    ASSERT_EQ(BodyOf(rename.ReadAnswer(2s)), "OK");
    for (const auto& pc : pcs)
        EXPECT_EQ(BodyOf(pc->ReadAnswer(2s)), "OK," + Num(mine + 1));
    EXPECT_TRUE(Parked(1));
    EXPECT_FALSE(kim->AnythingArrived());
    // A PC that goes away gives its watch up.
    kim->ShutdownWrite();
    EXPECT_TRUE(Parked(0));
}

class WatchHold : public Watch {
protected:
    void SetUp() override {
        hold_ = 400ms;
        Watch::SetUp();
    }
};

TEST_P(WatchHold, AtTheLimitTheUnchangedRevisionIsAnswered) {
    const std::int64_t revision = AccountRevision();
    const auto asked = Clock::now();
    const auto client = StartWatch(revision);
    const std::string answer = client->ReadAnswer(3s);
    const auto took = Clock::now() - asked;
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_EQ(BodyOf(answer), "OK," + Num(revision));
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 2s);
    // A client ahead of the service (a restored database) is answered
    // there too, with the service's revision.
    const auto ahead = StartWatch(revision + 50);
    EXPECT_EQ(BodyOf(ahead->ReadAnswer(3s)), "OK," + Num(revision));
}

TEST_P(Watch, AStoppingServerAnswersItsHeldWatches) {
    const std::int64_t revision = AccountRevision();
    const auto client = StartWatch(revision);
    ASSERT_TRUE(Parked(1));
    StopServer();
    const std::string answer = client->ReadAnswer(2s);
    EXPECT_EQ(BodyOf(answer), "OK," + Num(revision));
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
}

class WatchCrowd : public Watch {
protected:
    void Configure(FrontConfig& config) override {
        Watch::Configure(config);
        config.maxConnections = 3;
    }
};

// At the connection limit with every connection held, a new client is
// served: the watch held longest is answered at once with its revision and
// its connection closed, and its PC renews it.
TEST_P(WatchCrowd, ANewClientTakesThePlaceOfTheWatchHeldLongest) {
    const std::int64_t revision = AccountRevision();
    CloseIdleConnections();  // the transport's kept connections
    std::vector<std::unique_ptr<RawClient>> pcs;
    for (int i = 0; i < 3; ++i) {
        pcs.push_back(StartWatch(revision));
        ASSERT_TRUE(Parked(static_cast<std::size_t>(i) + 1));
    }
    RawClient newcomer(server_->port());
    newcomer.Send("GET /version.dat HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(StatusOf(newcomer.ReadAnswer(2s)), 200);
    const std::string first = pcs[0]->ReadAnswer(2s);
    EXPECT_EQ(BodyOf(first), "OK," + Num(revision));
    EXPECT_NE(first.find("Connection: close"), std::string::npos);
    EXPECT_FALSE(pcs[1]->AnythingArrived());
    EXPECT_FALSE(pcs[2]->AnythingArrived());
}

// On PostgreSQL a change made by another server process on the same database
// (here a second store on it) wakes the watch through LISTEN/NOTIFY.
TEST_P(Watch, AChangeThroughAnotherServerOnTheDatabaseWakesIt) {
    if (GetParam() != Backend::Postgres)
        GTEST_SKIP() << "several processes share a database on PostgreSQL only";
    const std::int64_t revision = AccountRevision();
    const auto client = StartWatch(revision);
    ASSERT_TRUE(Parked(1));
    const StoreBackend other = OpenStoreBackend(DbLocation(), 1, {});
    const auto changed = Clock::now();
    const StoreResult added =
        other.store->AddSite("hong", cat_, 0, {EncryptText("s"), EncryptText("u"), "", "", ""});
    ASSERT_EQ(added.code, StoreCode::Ok);
    EXPECT_EQ(added.revision, revision + 1);
    const std::string answer = client->ReadAnswer(2s);
    EXPECT_EQ(BodyOf(answer), "OK," + Num(revision + 1));
    EXPECT_LT(Clock::now() - changed, 1s);
    // A change that is rolled back notifies nobody: a stale rename.
    ASSERT_TRUE(client->Send(WatchRequest(revision + 1, "hong", cookie_)));
    ASSERT_TRUE(Parked(1));
    EXPECT_EQ(other.store->Rename("hong", added.index, EncryptText("x"), 0).code, StoreCode::Stale);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(client->AnythingArrived());
}

INSTANTIATE_TEST_SUITE_P(Backends, Watch, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, WatchHold, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, WatchCrowd, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing

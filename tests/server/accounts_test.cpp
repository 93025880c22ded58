// Registration and login: the answers, the stored hash, the
// throttle on failed logins, and a log that never shows a password.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app_core/login_rules.h"
#include "raw_client.h"
#include "server/accounts/login_throttle.h"
#include "server/accounts/password_gate.h"
#include "server/accounts/password_hash.h"
#include "server/accounts/registration_throttle.h"
#include "server/storage/backend/store_backend.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/md5.h"
#include "service/session_state.h"

namespace fav::server::testing {
namespace {

using Accounts = ServerTestOnBackend;

TEST_P(Accounts, RegisterThenLogIn) {
    EXPECT_EQ(Register("hong", "secret pw"), "OK");
    EXPECT_EQ(Login("hong", "secret pw"), "OK");
    EXPECT_EQ(Login("hong", "secret pw"), "OK");
}

TEST_P(Accounts, UnknownIdAnswersNoId) {
    EXPECT_EQ(Login("ghost", "whatever"), "NO ID");
}

TEST_P(Accounts, WrongPasswordAnswersNoPwd) {
    ASSERT_EQ(Register("hong", "right"), "OK");
    EXPECT_EQ(Login("hong", "wrong"), "NO PWD");
    EXPECT_EQ(Login("hong", "Right"), "NO PWD");
    EXPECT_EQ(Login("hong", "right"), "OK");       // a few failures do not lock
    EXPECT_EQ(Login("hong", "right "), "NO PWD");  // blanks are part of a password
    EXPECT_EQ(Login("hong", "right"), "OK");
}

TEST_P(Accounts, ATakenIdIsRefused) {
    ASSERT_EQ(Register("hong", "first"), "OK");
    const std::string again = Register("hong", "second");
    EXPECT_FALSE(IsOkAnswer(again)) << again;
    EXPECT_EQ(Login("hong", "first"), "OK");
    EXPECT_EQ(Login("hong", "second"), "NO PWD");
}

TEST_P(Accounts, KoreanIdRoundTrips) {
    RegisterAndLogin("홍길동", "비밀번호");
    EXPECT_EQ(Login("홍길동", "다른 비밀번호"), "NO PWD");
    const std::int32_t cat = NewCategory("즐겨찾기");
    ASSERT_GT(cat, 0);
    EXPECT_EQ(CategoryNames(), std::vector<std::string>{"즐겨찾기"});
    ASSERT_GT(NewSite(cat, 0, "네이버", "https://www.naver.com/"), 0);
    EXPECT_EQ(Outline(cat), "네이버");
    // Another id with the same letters is another user.
    EXPECT_EQ(Login("홍길순", "비밀번호"), "NO ID");
}

TEST_P(Accounts, IdsTheFormsCannotSendAreRefused) {
    // The forms send ids trimmed and lower-cased; the id is never empty.
    EXPECT_FALSE(IsOkAnswer(Register("Hong", "pw")));
    EXPECT_FALSE(IsOkAnswer(Register("", "pw")));
    EXPECT_FALSE(IsOkAnswer(Get("add_user.vkp?id=+hong&pwd=" + PwdCipher(" hong", "pw") +
                                "&key=" + Md5Hex(" hong" + PwdCipher(" hong", "pw") + "vzyiwnb"))));
    // An empty password cipher text is no password.
    EXPECT_FALSE(IsOkAnswer(Get("add_user.vkp?id=hong&pwd=&key=" + Md5Hex("hongvzyiwnb"))));
    EXPECT_EQ(Login("hong", "pw"), "NO ID");
}

TEST_P(Accounts, ThePasswordIsStoredOnlyAsASaltedSlowHash) {
    const std::string cipher = PwdCipher("hong", "secret pw");
    ASSERT_EQ(Register("hong", "secret pw"), "OK");
    ASSERT_EQ(Register("kim", "secret pw"), "OK");
    StopServer();  // so the database file is complete and closed

    // Read back the way the server reads them.
    const StoreBackend stored = OpenStoreBackend(DbLocation(), 1, {});
    std::vector<std::string> salts, hashes;
    for (const char* name : {"hong", "kim"}) {
        const auto record = stored.store->PasswordOf(name);
        ASSERT_TRUE(record) << name;
        EXPECT_EQ(record->salt.size(), 16u);
        EXPECT_EQ(record->hash.size(), 32u);
        salts.push_back(record->salt);
        hashes.push_back(record->hash);
        if (std::string(name) == "hong") {
            EXPECT_TRUE(VerifyPassword(cipher, *record));
            EXPECT_FALSE(VerifyPassword(cipher + "A", *record));
        }
    }
    // No column holds the cipher text or the password.
    for (const auto& row : QueryRows("SELECT * FROM users")) {
        for (const std::string& value : row) {
            EXPECT_EQ(value.find(cipher), std::string::npos);
            EXPECT_EQ(value.find("secret pw"), std::string::npos);
        }
    }
    ASSERT_EQ(salts.size(), 2u);
    EXPECT_NE(salts[0], salts[1]);    // random salt
    EXPECT_NE(hashes[0], hashes[1]);  // so the same password hashes apart

    // Neither the cipher text nor the password appears anywhere in the files.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(content.str().find(cipher), std::string::npos) << entry.path();
        EXPECT_EQ(content.str().find("secret pw"), std::string::npos) << entry.path();
    }
    StartServer();
    EXPECT_EQ(Login("hong", "secret pw"), "OK");
}

TEST_P(Accounts, DefaultHashIsSlow) {
    EXPECT_GE(kDefaultPasswordIterations, 600000);
    const PasswordRecord record = HashPassword("abc", 1000);
    EXPECT_EQ(record.iterations, 1000);
    EXPECT_TRUE(VerifyPassword("abc", record));
    EXPECT_FALSE(VerifyPassword("abd", record));
}

// Three free failures, then a lock far longer than the test, so the next
// request finds it however loaded the machine is. Its end comes by moving
// the clock instead of waiting: the throttle's own clock on SQLite, the
// records' times in the database on PostgreSQL.
class LongLock : public Accounts {
protected:
    void Configure(FrontConfig& config) override {
        config.service.throttle.baseDelay = std::chrono::hours(1);
        config.service.throttle.maxDelay = std::chrono::hours(1);
        config.service.throttle.now = [this] {
            return LoginThrottle::Clock::now() + skipped_.load();
        };
    }

    void LetTheLockRunOut() {
        skipped_ = skipped_.load() + std::chrono::hours(2);
        if (GetParam() == Backend::Postgres) {
            QueryRows(
                "UPDATE login_failures SET locked_until = clock_timestamp() - interval '1 second' "
                "WHERE locked_until IS NOT NULL");
        }
    }

    std::atomic<LoginThrottle::Clock::duration> skipped_{};
};

TEST_P(LongLock, RepeatedFailuresSlowDownLoginsForThatId) {
    ASSERT_EQ(Register("hong", "right"), "OK");
    ASSERT_EQ(Register("kim", "right"), "OK");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Login("hong", "wrong"), "NO PWD");
    // Locked: even the right password is not checked now, and the answer
    // says for how long.
    const std::string locked = Login("hong", "right");
    const auto retry = RetryLaterOf(locked);
    ASSERT_TRUE(retry) << locked;
    EXPECT_EQ(retry->why, RetryLater::Why::TooManyLogins);
    EXPECT_GT(retry->seconds, 3000) << locked;
    // Other ids are not affected.
    EXPECT_EQ(Login("kim", "right"), "OK");
    // After the lock the right password works and clears the record.
    LetTheLockRunOut();
    EXPECT_EQ(Login("hong", "right"), "OK");
    EXPECT_EQ(Login("hong", "wrong"), "NO PWD");
    EXPECT_EQ(Login("hong", "right"), "OK");
}

// An unknown id goes the way of a known one: answered at once and never
// locked, it let anyone tell the registered ids by the answer's time and by
// which ids a lock ever stopped. Only the answer's word differs.
TEST_P(LongLock, UnknownIdsAreThrottledLikeKnownOnes) {
    ASSERT_EQ(Register("kim", "right"), "OK");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Login("ghost", "x"), "NO ID");
    const std::string locked = Login("ghost", "x");
    const auto retry = RetryLaterOf(locked);
    ASSERT_TRUE(retry) << locked;
    EXPECT_EQ(retry->why, RetryLater::Why::TooManyLogins);
    EXPECT_EQ(Login("kim", "right"), "OK");
    LetTheLockRunOut();
    EXPECT_EQ(Login("ghost", "x"), "NO ID");
}

// FastServiceConfig: three free failures, then 400 ms, doubling.
TEST_P(Accounts, TheLockGrowsWithFurtherFailures) {
    using Clock = std::chrono::steady_clock;
    struct Attempt {
        Clock::time_point sent, answered;
    };
    // Tries until the lock lets an attempt through; every attempt before it
    // is refused without being checked (neither "OK" nor "NO PWD").
    const auto firstLetThrough = [](const std::string& password, const std::string& expected) {
        for (;;) {
            Attempt attempt{Clock::now(), {}};
            const std::string answer = Login("hong", password);
            attempt.answered = Clock::now();
            if (answer == expected)
                return attempt;
            EXPECT_TRUE(answer != "OK" && answer != "NO PWD" && !answer.empty()) << answer;
            if (answer == "OK" || answer == "NO PWD" || answer.empty())
                return attempt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    ASSERT_EQ(Register("hong", "right"), "OK");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Login("hong", "wrong"), "NO PWD");
    // The fourth failure counts once the first lock (400 ms) has passed.
    const Attempt fourthFailure = firstLetThrough("wrong", "NO PWD");
    // It was recorded after it was sent and locks for 800 ms, so the right
    // password is answered no sooner than that after the sending. A slow
    // machine only makes the wait longer; a lock that did not grow lets the
    // password in after 400 ms.
    const Attempt letIn = firstLetThrough("right", "OK");
    EXPECT_GE(letIn.answered - fourthFailure.sent, std::chrono::milliseconds(800));
}

TEST_P(Accounts, TheLogHasOneLinePerRequestAndNoPassword) {
    const std::string cipher = PwdCipher("hong", "secret pw");
    ASSERT_EQ(Register("hong", "secret pw"), "OK");
    ASSERT_EQ(Login("hong", "secret pw"), "OK");
    ASSERT_EQ(Login("hong", "bad pw"), "NO PWD");
    ASSERT_EQ(Get("version.dat"), FAVORITE_PROJECT_VERSION);
    StopServer();  // every line is written
    const std::string log = ReadLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_EQ(log.find(cipher), std::string::npos) << log;
    EXPECT_EQ(log.find(PwdCipher("hong", "bad pw")), std::string::npos) << log;
    EXPECT_EQ(log.find("pwd="), std::string::npos) << log;
    EXPECT_NE(log.find("/login_check.vkp 200"), std::string::npos) << log;
    EXPECT_NE(log.find("id=hong"), std::string::npos) << log;
    EXPECT_NE(log.find("NO PWD"), std::string::npos) << log;
    StartServer();
}

// A hash so slow that the transport would give up long before it ended: an
// answer at all shows that a taken id is answered without one.
class SlowHash : public Accounts {
protected:
    void Configure(FrontConfig& config) override {
        config.service.passwordIterations = 500'000'000;
    }
};

TEST_P(SlowHash, ATakenIdIsAnsweredBeforeAnyHash) {
    {
        // Registered beside the server, with a cheap hash.
        const StoreBackend beside = OpenStoreBackend(DbLocation(), 1, {});
        ASSERT_EQ(beside.store->AddUser("taken", HashPassword(PwdCipher("taken", "pw"), 1000)).code,
                  StoreCode::Ok);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Register("taken", "another pw"), "EXIST");
    EXPECT_EQ(Login("taken", "pw"), "OK");
}

class RegistrationLimit : public Accounts {
protected:
    void Configure(FrontConfig& config) override {
        config.service.registrations.burst = 3;
        config.service.registrations.interval = std::chrono::hours(1);
    }
};

TEST_P(RegistrationLimit, RepeatedRegistrationsFromOneAddressAreThrottled) {
    for (const char* id : {"one", "two", "three"})
        EXPECT_EQ(Register(id, "pw"), "OK") << id;
    const std::string refused = Register("four", "pw");
    EXPECT_EQ(refused.rfind("ERROR", 0), 0u) << refused;
    const auto retry = RetryLaterOf(refused);
    ASSERT_TRUE(retry) << refused;
    EXPECT_EQ(retry->why, RetryLater::Why::TooManyRegistrations);
    // The next registration is an hour away, less the test's own time.
    EXPECT_GT(retry->seconds, 3000) << refused;
    EXPECT_EQ(Login("four", "pw"), "NO ID");
    // Asking for a taken id costs nothing and is still answered.
    EXPECT_EQ(Register("one", "pw"), "EXIST");
    EXPECT_EQ(Login("one", "pw"), "OK");
    EXPECT_NE(ReadLog().find("registrations throttled"), std::string::npos);
}

TEST(RegistrationThrottle, ABurstThenOneEachIntervalPerAddress) {
    using Clock = RegistrationThrottle::Clock;
    RegistrationThrottle throttle({.burst = 2, .interval = std::chrono::seconds(10)});
    const Clock::time_point t0{};
    std::chrono::milliseconds retry{};
    EXPECT_TRUE(throttle.Allow("10.0.0.1", t0, retry));
    EXPECT_TRUE(throttle.Allow("10.0.0.1", t0, retry));
    EXPECT_FALSE(throttle.Allow("10.0.0.1", t0, retry));
    EXPECT_EQ(retry, std::chrono::seconds(10));
    EXPECT_TRUE(throttle.Allow("10.0.0.2", t0, retry));  // another address
    EXPECT_FALSE(throttle.Allow("10.0.0.1", t0 + std::chrono::seconds(5), retry));
    EXPECT_EQ(retry, std::chrono::seconds(5));
    EXPECT_TRUE(throttle.Allow("10.0.0.1", t0 + std::chrono::seconds(10), retry));
    EXPECT_FALSE(throttle.Allow("10.0.0.1", t0 + std::chrono::seconds(10), retry));
    // A long pause gives back the burst, never more.
    EXPECT_TRUE(throttle.Allow("10.0.0.1", t0 + std::chrono::hours(1), retry));
    EXPECT_TRUE(throttle.Allow("10.0.0.1", t0 + std::chrono::hours(1), retry));
    EXPECT_FALSE(throttle.Allow("10.0.0.1", t0 + std::chrono::hours(1), retry));
}

// Behind a proxy on loopback that names each client's address.
class LoginsPerAddress : public Accounts {
protected:
    void Configure(FrontConfig& config) override { config.trustedProxies = {"127.0.0.1"}; }

    std::string LoginFrom(const std::string& address, const std::string& id,
                          const std::string& password) {
        RawClient client(server_->port());
        client.Send("GET /" + BuildRequestUrl("", Op::LoginCheck, id, {PwdCipher(id, password)}) +
                    " HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + address + "\r\n\r\n");
        return BodyOf(client.ReadAnswer());
    }
};

TEST_P(LoginsPerAddress, AStrangersFailuresDoNotLockTheOwnerOut) {
    ASSERT_EQ(Register("owner", "right"), "OK");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LoginFrom("203.0.113.9", "owner", "guess"), "NO PWD");
    // The stranger is slowed down, told for how long in words the client
    // reads …
    const std::string throttled = LoginFrom("203.0.113.9", "owner", "right");
    EXPECT_EQ(throttled.rfind("ERROR", 0), 0u);
    const auto retry = RetryLaterOf(throttled);
    ASSERT_TRUE(retry) << throttled;
    EXPECT_EQ(retry->why, RetryLater::Why::TooManyLogins);
    EXPECT_GE(retry->seconds, 1) << throttled;
    // … the owner, from another address, is not; nor from another /64.
    EXPECT_EQ(LoginFrom("198.51.100.7", "owner", "right"), "OK");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LoginFrom("2001:db8:1:2::5", "owner", "guess"), "NO PWD");
    EXPECT_EQ(LoginFrom("2001:db8:1:2::99", "owner", "right").rfind("ERROR", 0), 0u);
    EXPECT_EQ(LoginFrom("2001:db8:1:3::5", "owner", "right"), "OK");
    const std::string log = ReadLog();
    EXPECT_NE(log.find(" 203.0.113.9 GET /login_check.vkp 429 "), std::string::npos) << log;
}

TEST(PasswordGate, AFewRunAFewWaitTheRestAreTurnedAway) {
    PasswordGate gate({.running = 1, .waiting = 0, .maxWait = std::chrono::seconds(10)});
    {
        const PasswordGate::Turn first = gate.Enter();
        ASSERT_TRUE(first);
        EXPECT_FALSE(gate.Enter());  // none may wait
    }
    EXPECT_TRUE(gate.Enter());

    PasswordGate waiting({.running = 1, .waiting = 1, .maxWait = std::chrono::seconds(30)});
    std::optional<PasswordGate::Turn> held(waiting.Enter());
    ASSERT_TRUE(*held);
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = static_cast<bool>(waiting.Enter()); });
    held.reset();  // the waiter's turn comes when this one ends
    waiter.join();
    EXPECT_TRUE(got);

    PasswordGate shortWait({.running = 1, .waiting = 1, .maxWait = std::chrono::milliseconds(1)});
    const PasswordGate::Turn busy = shortWait.Enter();
    EXPECT_FALSE(shortWait.Enter());  // waited, and the turn never came
}

// Ten loops of correct logins from one address, each check taking 30 ms:
// that address waits with one check at most, and a login from elsewhere
// gets the next turn, every time.
TEST(PasswordGate, ALoopFromOneAddressTakesTurnsWithEverybodyElse) {
    PasswordGate gate({.running = 1, .waiting = 2, .maxWait = std::chrono::seconds(20)});
    std::atomic<bool> stop{false};
    std::atomic<long> floodTurns{0}, floodRefused{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 10; ++i) {
        flood.emplace_back([&] {
            while (!stop) {
                const PasswordGate::Turn turn = gate.Enter("198.51.100.1");
                if (turn) {
                    ++floodTurns;
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                } else {
                    ++floodRefused;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    while (floodTurns < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int served = 0;
    for (int i = 0; i < 10; ++i) {
        const long before = floodTurns;
        const PasswordGate::Turn turn = gate.Enter("203.0.113.7");
        if (turn)
            ++served;
        // Only the check that was running when it came.
        EXPECT_LE(floodTurns - before, 1);
    }
    stop = true;
    for (std::thread& t : flood)
        t.join();
    EXPECT_EQ(served, 10);
    EXPECT_GT(floodRefused, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Accounts, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, LoginsPerAddress, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, SlowHash, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, LongLock, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, RegistrationLimit, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing

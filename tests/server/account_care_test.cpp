// A user looks after the account: a new password ends every other PC's
// session and keeps this one, the PCs logged in are listed and ended one by
// one or all but this one, and a removed account leaves no row behind and its
// id registers again. On both backends; on PostgreSQL with the memory of
// checked sessions on, so an end must reach it at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "server/accounts/session_store.h"
#include "server/protocol/request_check.h"
#include "server_test_support.h"
#include "service/account_care.h"
#include "service/cipher.h"
#include "service/http_get.h"

namespace fav::server::testing {
namespace {

// Both passwords are non-ASCII and contain a space, so they exercise URL building and the cipher
// beyond plain ASCII.
constexpr const char* kPassword = "비밀번호 1234";
constexpr const char* kNewPassword = "새 비밀번호 5678";

// A reply body, plus whether the transport's session-ended callback fired during the call.
struct Reply {
    std::string body;
    bool sessionEnded = false;  // the transport was told 401
};

class AccountCare : public ServerTestOnBackend {
protected:
    // The 60-second lock outlasts each test. Sessions follow sessionsOn_, which is read when the
    // server starts, so changing it needs a restart, as the last parameterised test does.
    void Configure(FrontConfig& config) override {
        // A lock that outlasts any test, so a refusal seen is the lock's.
        config.service.throttle.baseDelay = std::chrono::seconds(60);
        config.service.sessions = sessionsOn_;
    }
    bool sessionsOn_ = true;

    // A request for `user` that sends `cookie` and keeps none.
    Reply Send(const std::string& cookie, Op op, const std::string& user,
               const std::vector<std::string>& values) const {
        return SendTo(server_->BaseUrl(), cookie, op, user, values);
    }
    // Static so that it can address another server's base URL, as in the test with a second
    // process.
    static Reply SendTo(const std::string& base, const std::string& cookie, Op op,
                        const std::string& user, const std::vector<std::string>& values) {
        Reply reply;
        HttpOptions options;
        // No cookies are kept and only the given one is sent. A test can therefore act as several
        // PCs, each held as its cookie string, without the calls mixing them.
        options.keepCookies = false;
        options.cookies = std::make_shared<const SecretText>(cookie);
        // The callback captures the local reply by reference, so it is valid only while this call
        // runs.
        options.onSessionEnded = [&](const std::string&) { reply.sessionEnded = true; };
        reply.body = HttpGetWith(options, BuildRequestUrl(base, op, user, values));
        return reply;
    }
    // Same as SendTo, but for URLs built by their own builders: password change and account
    // removal.
    Reply SendUrl(const std::string& cookie, const std::string& url) const {
        Reply reply;
        HttpOptions options;
        options.keepCookies = false;
        options.cookies = std::make_shared<const SecretText>(cookie);
        options.onSessionEnded = [&](const std::string&) { reply.sessionEnded = true; };
        reply.body = HttpGetWith(options, url);
        return reply;
    }

    // A login of one more PC: its session cookie.
    std::string LoginPc(const std::string& user, const std::string& password = kPassword) const {
        // Forgetting the stored cookies first makes the login open a new session. The cookie read
        // afterwards then belongs to this login alone.
        ForgetSessionCookies();
        EXPECT_EQ(Login(user, password), "OK");
        const std::string cookie(SessionCookies(HttpOptions{}, server_->BaseUrl()).View());
        EXPECT_FALSE(cookie.empty());
        return cookie;
    }

    // A session counts as live when the category list comes back OK and the transport did not see
    // the session end. The user defaults to "owner".
    bool Live(const std::string& cookie, const std::string& user = "owner") const {
        const Reply reply = Send(cookie, Op::GetCategoryList, user, {});
        return !reply.sessionEnded && reply.body.starts_with("OK");
    }

    Reply ChangePassword(const std::string& cookie, const std::string& current,
                         const std::string& next) const {
        return SendUrl(cookie, BuildChangePasswordUrl(server_->BaseUrl(), "owner", current, next));
    }

    std::vector<SessionLine> Sessions(const std::string& cookie) const {
        const Reply reply = Send(cookie, Op::SessionList, "owner", {});
        // A body that fails to parse is recorded as a failure, and an empty list is returned so
        // the test can go on.
        const auto parsed = ParseSessionList(reply.body);
        EXPECT_TRUE(parsed.has_value()) << reply.body;
        return parsed.value_or(std::vector<SessionLine>{});
    }

    static std::string HandleOfCurrent(const std::vector<SessionLine>& sessions) {
        const auto it = std::find_if(sessions.begin(), sessions.end(),
                                     [](const SessionLine& s) { return s.current; });
        // An empty string when no line is marked current.
        return it == sessions.end() ? std::string() : it->handle;
    }

    // Rows in every table of the database, by table.
    std::map<std::string, std::string> RowCounts() const {
        std::map<std::string, std::string> counts;
        const auto tables = pg_ ? QueryRows(
                                      "SELECT table_name FROM information_schema.tables WHERE "
                                      "table_schema = 'public' AND table_type = 'BASE TABLE'")
                                : QueryRows("SELECT name FROM sqlite_master WHERE type = 'table'");
        for (const auto& row : tables) {
            // The table name comes from the catalogue query itself and is concatenated into the
            // count query.
            const std::string sql = "SELECT count(*) FROM " + row[0];
            counts[row[0]] = QueryRows(sql.c_str()).at(0).at(0);
        }
        return counts;
    }
};

TEST_P(AccountCare, APasswordChangeEndsEveryOtherSessionAndKeepsThisOne) {
    ASSERT_EQ(Register("owner", kPassword), "OK");
    ASSERT_EQ(Register("neighbour", kPassword), "OK");
    const std::string thisPc = LoginPc("owner");
    UseUser("owner");
    const std::int32_t cat = NewCategory("업무");
    ASSERT_GT(cat, 0);
    ASSERT_GT(NewSite(cat, 0, "은행", "https://bank.example/"), 0);
    const std::string office = LoginPc("owner");
    const std::string laptop = LoginPc("owner");
    const std::string neighbours = LoginPc("neighbour");
    // Every one checked once, so a process that remembers checks has them.
    for (const std::string& cookie : {thisPc, office, laptop})
        ASSERT_TRUE(Live(cookie));

    // The change is made from thisPc with the right current password.
    const Reply changed = ChangePassword(thisPc, kPassword, kNewPassword);
    EXPECT_EQ(changed.body, "OK");

    EXPECT_TRUE(Live(thisPc)) << "the PC that changed it stays logged in";
    // Both of the owner's other PCs get the session-ended signal and the no-session answer.
    for (const std::string& cookie : {office, laptop}) {
        const Reply reply = Send(cookie, Op::GetCategoryList, "owner", {});
        EXPECT_TRUE(reply.sessionEnded);
        EXPECT_EQ(reply.body, kAnswerNoSession);
    }
    EXPECT_TRUE(Live(neighbours, "neighbour")) << "another account's session is not touched";
    ForgetSessionCookies();
    // After the change the old password is refused, the new one accepted.
    EXPECT_EQ(Login("owner", kPassword), "NO PWD");
    EXPECT_EQ(Login("owner", kNewPassword), "OK");
    // The names are sealed under the id's key, not the password: still read.
    UseUser("owner");
    EXPECT_EQ(CategoryNames(), std::vector<std::string>{"업무"});
    EXPECT_EQ(Outline(cat), "은행");
}

TEST_P(AccountCare, AWrongCurrentPasswordChangesNothingAndIsThrottledLikeALogin) {
    ASSERT_EQ(Register("owner", kPassword), "OK");
    const std::string thisPc = LoginPc("owner");
    const std::string office = LoginPc("owner");
    // The configured three free failures answer as a login does.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ChangePassword(thisPc, "틀린 비밀번호", kNewPassword).body, "NO PWD") << i;
    EXPECT_TRUE(Live(office)) << "a refused change ends no session";
    // Then the id is locked for this address, unchecked, even for the right
    // password, and for a login as much as for a change or a removal.
    const Reply locked = ChangePassword(thisPc, kPassword, kNewPassword);
    // The answer is this prefix followed by a waiting time, and the client classifies it as
    // RetryLater.
    EXPECT_TRUE(locked.body.starts_with("ERROR too many failed logins, try again in "))
        << locked.body;
    EXPECT_EQ(ClassifyAccountCareAnswer(locked.body), AccountCareOutcome::RetryLater);
    EXPECT_TRUE(SendUrl(thisPc, BuildDeleteAccountUrl(server_->BaseUrl(), "owner", kPassword))
                    .body.starts_with("ERROR too many failed logins"));
    ForgetSessionCookies();
    EXPECT_TRUE(Login("owner", kPassword).starts_with("ERROR too many failed logins"));
    // Throttling ends no session: both PCs stay logged in.
    EXPECT_TRUE(Live(office));
    EXPECT_TRUE(Live(thisPc));
}

TEST_P(AccountCare, TheSessionListMarksThisPcAndTellsWhereAndWhatEachIs) {
    ASSERT_EQ(Register("owner", kPassword), "OK");
    // Taken before the logins, so it is a lower bound for every session's created time.
    const auto before = std::chrono::system_clock::now();
    const std::string first = LoginPc("owner");
    const std::string second = LoginPc("owner");

    // A login from another program, with a User-Agent it made up: kept as
    // printable ASCII, commas and all.
    RawClient raw(server_->port());
    raw.Send("GET " +
             BuildRequestUrl("/", Op::LoginCheck, "owner", {PwdCipher("owner", kPassword)}) +
             " HTTP/1.1\r\nHost: x\r\nUser-Agent: Other/2.0 (a, \xEB\x8B\xA4"
             "b) \r\n\r\n");
    ASSERT_EQ(StatusOf(raw.ReadAnswer()), 200);

    // Both PCs see all three sessions, the raw client's included.
    const std::vector<SessionLine> seenByFirst = Sessions(first);
    ASSERT_EQ(seenByFirst.size(), 3u);
    const std::vector<SessionLine> seenBySecond = Sessions(second);
    ASSERT_EQ(seenBySecond.size(), 3u);
    // Timestamps are in whole seconds, so the checks below allow one second of slack on either
    // side.
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    const auto beforeSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    int current = 0;
    for (std::size_t i = 0; i < seenByFirst.size(); ++i) {
        const SessionLine& s = seenByFirst[i];
        current += s.current ? 1 : 0;
        EXPECT_EQ(s.address, "127.0.0.1");
        EXPECT_GE(s.createdSeconds, beforeSeconds - 1);
        EXPECT_LE(s.createdSeconds, nowSeconds + 1);
        EXPECT_GE(s.lastUsedSeconds, s.createdSeconds);
        // Both viewers get the same order, oldest first: index 0 is the first login, 1 the second
        // and 2 the raw client.
        EXPECT_EQ(s.handle, seenBySecond[i].handle) << "the oldest first, for every PC";
    }
    EXPECT_EQ(current, 1);
    // Only the current flag depends on who asks: the first PC is at index 0, the second at index
    // 1.
    EXPECT_TRUE(seenByFirst[0].current);
    EXPECT_TRUE(seenBySecond[1].current);
    EXPECT_NE(HandleOfCurrent(seenByFirst), HandleOfCurrent(seenBySecond));
    // This program's client text is "favorite/" followed by the project version.
    EXPECT_EQ(seenByFirst[0].client, std::string("favorite/") + FAVORITE_PROJECT_VERSION);
    EXPECT_EQ(seenByFirst[2].client, "Other/2.0 (a, b)");
    // The handle proves nothing: it is no cookie.
    EXPECT_FALSE(Live("favorite_session=" + seenByFirst[1].handle));
}

TEST_P(AccountCare, OneSessionOrEveryOtherOneEnds) {
    ASSERT_EQ(Register("owner", kPassword), "OK");
    ASSERT_EQ(Register("neighbour", kPassword), "OK");
    const std::string thisPc = LoginPc("owner");
    const std::string office = LoginPc("owner");
    const std::string laptop = LoginPc("owner");
    const std::string neighbours = LoginPc("neighbour");
    for (const std::string& cookie : {thisPc, office, laptop})
        ASSERT_TRUE(Live(cookie));
    // The office PC's handle is read from its own list, as the line marked current.
    const std::string officeHandle = HandleOfCurrent(Sessions(office));
    ASSERT_FALSE(officeHandle.empty());

    // thisPc ends the office session by its handle. The laptop and thisPc are untouched.
    EXPECT_EQ(Send(thisPc, Op::EndSession, "owner", {officeHandle}).body, "OK");
    EXPECT_FALSE(Live(office));
    EXPECT_TRUE(Live(laptop));
    EXPECT_TRUE(Live(thisPc));
    ASSERT_EQ(Sessions(thisPc).size(), 2u);

    // Gone already; another account's session; no handle at all.
    EXPECT_EQ(Send(thisPc, Op::EndSession, "owner", {officeHandle}).body, "ERROR no such session");
    ForgetSessionCookies();
    ASSERT_EQ(Login("neighbour", kPassword), "OK");
    UseUser("neighbour");
    const Reply theirs = Send(neighbours, Op::SessionList, "neighbour", {});
    const auto neighbourSessions = ParseSessionList(theirs.body);
    ASSERT_TRUE(neighbourSessions && !neighbourSessions->empty()) << theirs.body;
    EXPECT_EQ(Send(thisPc, Op::EndSession, "owner", {neighbourSessions->front().handle}).body,
              "ERROR no such session");
    EXPECT_TRUE(Live(neighbours, "neighbour"));
    // Three malformed handles are each answered with an ERROR line: 32 characters that are all G,
    // only 31 characters, and an empty string.
    for (const std::string& bad : {std::string(32, 'G'), std::string(31, 'a'), std::string()})
        EXPECT_TRUE(Send(thisPc, Op::EndSession, "owner", {bad}).body.starts_with("ERROR ")) << bad;

    // Only the laptop was left besides thisPc, since the office had already ended, so the count is
    // 1. Asked again, the count is 0.
    EXPECT_EQ(Send(thisPc, Op::EndOtherSessions, "owner", {}).body, "OK,1");
    EXPECT_FALSE(Live(laptop));
    EXPECT_TRUE(Live(thisPc));
    const std::vector<SessionLine> left = Sessions(thisPc);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().current);
    EXPECT_EQ(Send(thisPc, Op::EndOtherSessions, "owner", {}).body, "OK,0");
    EXPECT_TRUE(Live(neighbours, "neighbour"));
}

TEST_P(AccountCare, ARemovedAccountLeavesNoRowAndItsIdRegistersAgain) {
    // Another account's data and session, which must stay as they are.
    ASSERT_EQ(Register("neighbour", kPassword), "OK");
    const std::string neighbours = LoginPc("neighbour");
    UseUser("neighbour");
    const std::int32_t theirs = NewCategory("이웃");
    ASSERT_GT(NewSite(theirs, NewFolder(theirs, 0, "폴더"), "사이트"), 0);
    ASSERT_EQ(Call(Op::SetProtection, {"neighbour.check"}), "OK");
    // Taken after the neighbour's data exists and before "owner" does, so a complete removal must
    // bring the counts back to exactly these values.
    const std::map<std::string, std::string> baseline = RowCounts();

    ASSERT_EQ(Register("owner", kPassword), "OK");
    const std::string thisPc = LoginPc("owner");
    const std::string office = LoginPc("owner");
    ForgetSessionCookies();
    // A failed login puts a throttle record on the books, which the removal must clear as well.
    ASSERT_EQ(Login("owner", "틀린 비밀번호"), "NO PWD");  // a failure on record
    ASSERT_EQ(Login("owner", kPassword), "OK");
    UseUser("owner");
    for (const char* name : {"업무", "취미"}) {
        const std::int32_t cat = NewCategory(name);
        const std::int32_t folder = NewFolder(cat, 0, "폴더");
        ASSERT_GT(NewSite(cat, folder, "안쪽"), 0);
        ASSERT_GT(NewSite(cat, 0, "바깥"), 0);
        // Each folder also gets a closed state, one more kind of row that the removal must take
        // away.
        ASSERT_EQ(Call(Op::SetFolderClose, {Num(folder)}), "OK");
    }
    ASSERT_EQ(Call(Op::SetProtection, {"owner.check"}), "OK");

    // The wrong password removes nothing.
    EXPECT_EQ(SendUrl(thisPc, BuildDeleteAccountUrl(server_->BaseUrl(), "owner", "틀린")).body,
              "NO PWD");
    EXPECT_EQ(CategoryNames().size(), 2u);

    EXPECT_EQ(SendUrl(thisPc, BuildDeleteAccountUrl(server_->BaseUrl(), "owner", kPassword)).body,
              "OK");
    std::map<std::string, std::string> after = RowCounts();
    // Counters of the tables, not rows of any account.
    for (const char* counter : {"sqlite_sequence", "schema_version"}) {
        after.erase(counter);
        after.erase(std::string(counter));
    }
    // The counter tables are dropped from both sides before the comparison.
    std::map<std::string, std::string> expected = baseline;
    expected.erase("sqlite_sequence");
    expected.erase("schema_version");
    EXPECT_EQ(after, expected);
    // Both of the owner's sessions end with the account.
    for (const std::string& cookie : {thisPc, office})
        EXPECT_TRUE(Send(cookie, Op::GetCategoryList, "owner", {}).sessionEnded);
    ForgetSessionCookies();
    // The id itself no longer exists.
    EXPECT_EQ(Login("owner", kPassword), "NO ID");

    // The id is free again, and starts empty.
    ASSERT_EQ(Register("owner", kNewPassword), "OK");
    ASSERT_EQ(Login("owner", kNewPassword), "OK");
    UseUser("owner");
    EXPECT_TRUE(CategoryNames().empty());
    const std::string list = Call(Op::GetCategoryList, {});
    EXPECT_NE(list.find("\nREV,"), std::string::npos) << list;
    // The REV line's last field is empty: the protection set on the removed account did not carry
    // over to the new one.
    EXPECT_TRUE(list.substr(list.find("\nREV,")).ends_with(",")) << "protection off: " << list;
    const std::int32_t fresh = NewCategory("새로");
    ASSERT_GT(fresh, 0) << "the re-registered id is served under its new key";
    ASSERT_GT(NewSite(fresh, 0, "첫"), 0);
    EXPECT_EQ(Outline(fresh), "첫");

    // The neighbour is untouched.
    EXPECT_TRUE(Live(neighbours, "neighbour"));
    ForgetSessionCookies();
    ASSERT_EQ(Login("neighbour", kPassword), "OK");
    UseUser("neighbour");
    // The neighbour's folder with its site inside is read back unchanged.
    EXPECT_EQ(Outline(theirs), "폴더[사이트]");
}

// Another process on the database knew the removed account under its old
// key; the id registered again has a new one, which that process must use.
TEST_P(AccountCare, AnIdRegisteredAgainIsServedByEveryProcess) {
    // Needs a second process on the same database, which only the PostgreSQL backend allows here.
    if (!pg_)
        GTEST_SKIP() << "one process owns a SQLite database";
    LiveServer second(FastServiceConfig(DbLocation(), FAVORITE_SERVER_DATA_DIR), nullptr);
    ASSERT_EQ(Register("owner", kPassword), "OK");
    std::string cookie = LoginPc("owner");
    // Sends AddCategory to the second process, with the name encrypted under the key derived from
    // the id.
    const auto addThere = [&](const std::string& name) {
        return SendTo(second.BaseUrl(), cookie, Op::AddCategory, "owner",
                      {EncryptWithKey(DeriveSessionKey("owner"), name)})
            .body;
    };
    ASSERT_TRUE(addThere("처음").starts_with("OK,")) << "the second process keeps the key";
    ASSERT_EQ(SendUrl(cookie, BuildDeleteAccountUrl(server_->BaseUrl(), "owner", kPassword)).body,
              "OK");
    ASSERT_EQ(Register("owner", kNewPassword), "OK");
    cookie = LoginPc("owner", kNewPassword);
    // The removal reaches the other process as a notification: waited for,
    // not assumed.
    std::string added;
    // Until the notification arrives, the second process may still hold the old key. The loop
    // retries every 50 ms for up to 20 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        added = addThere("다시");
        if (added.starts_with("OK,"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_TRUE(added.starts_with("OK,")) << added;
    UseUser("owner");
    // Only the name added after re-registration is there. The one added before went with the
    // account, and the refused attempts added nothing.
    EXPECT_EQ(CategoryNames(), std::vector<std::string>{"다시"});
}

TEST_P(AccountCare, WithoutSessionsTheListIsEmptyAndAChangeStillNeedsThePassword) {
    sessionsOn_ = false;
    // The restart is what makes sessionsOn_ = false take effect.
    StopServer();
    StartServer();
    ASSERT_EQ(Register("owner", kPassword), "OK");
    // Without sessions, the list is a count of zero and ending the others ends none, even with no
    // cookie at all.
    EXPECT_EQ(Send("", Op::SessionList, "owner", {}).body, "OK\n0");
    EXPECT_EQ(Send("", Op::EndOtherSessions, "owner", {}).body, "OK,0");
    // The current password is still checked: a wrong one is refused.
    EXPECT_EQ(ChangePassword("", "틀린", kNewPassword).body, "NO PWD");
    EXPECT_EQ(ChangePassword("", kPassword, kNewPassword).body, "OK");
    ForgetSessionCookies();
    EXPECT_EQ(Login("owner", kNewPassword), "OK");
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountCare, EveryBackend(), BackendName);

// The list's form, read back as written; what breaks it is no list.
TEST(SessionListFormat, ReadsBackWhatItWritesAndRefusesBrokenLines) {
    const std::vector<SessionLine> sessions{
        {std::string(32, 'a'), true, 1700000000, 1700000100, "127.0.0.1", "favorite/1.2.3"},
        {std::string(32, 'b'), false, 5, 6, "::1", "Other/2.0 (x, y), z"},
        {std::string(32, 'c'), false, 0, 0, "", ""}};
    // What is written is read back field by field, including an empty address and client and a
    // client text that contains commas.
    const auto read = ParseSessionList(WriteSessionList(sessions));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        EXPECT_EQ((*read)[i].handle, sessions[i].handle);
        EXPECT_EQ((*read)[i].current, sessions[i].current);
        EXPECT_EQ((*read)[i].createdSeconds, sessions[i].createdSeconds);
        EXPECT_EQ((*read)[i].lastUsedSeconds, sessions[i].lastUsedSeconds);
        EXPECT_EQ((*read)[i].address, sessions[i].address);
        EXPECT_EQ((*read)[i].client, sessions[i].client);
    }
    // The fields are: a 32-character handle, a Y current flag, created and last-used seconds, the
    // address, and the client.
    const std::string line = std::string(32, 'a') + ",Y,1,2,127.0.0.1,x";
    // A count of zero with no lines is a valid list. So is a list followed by extra lines after
    // the counted ones.
    EXPECT_TRUE(ParseSessionList("OK\n0"));
    EXPECT_TRUE(ParseSessionList("OK\n1\n" + line + "\nMORE,later"));
    // Each of these is refused. Empty and error answers. A count of 2 with only one line. A count
    // that is not a number. A 31-character handle. An upper-case handle. An X flag. A negative
    // time. A missing client field. A non-ASCII client.
    for (const std::string& broken :
         {std::string(), std::string("ERROR unknown script"), std::string("NO SESSION"),
          "OK\n2\n" + line, "OK\nx\n" + line, "OK\n1\n" + std::string(31, 'a') + ",Y,1,2,a,b",
          "OK\n1\n" + std::string(32, 'A') + ",Y,1,2,a,b",
          "OK\n1\n" + std::string(32, 'a') + ",X,1,2,a,b",
          "OK\n1\n" + std::string(32, 'a') + ",Y,-1,2,a,b",
          "OK\n1\n" + std::string(32, 'a') + ",Y,1,2,a",
          "OK\n1\n" + std::string(32, 'a') + ",Y,1,2,a,\xEB\x8B\xA4"}) {
        EXPECT_FALSE(ParseSessionList(broken)) << broken;
    }
}

TEST(AccountCareRules, ThePasswordChangeAndTheRemovalConfirmation) {
    // The checks run in order: empty current, empty new, a repeat that differs from the new one,
    // then a new password equal to the current one. A blank password passes.
    EXPECT_EQ(CheckPasswordChange("", "a", "a"), PasswordChangeProblem::EmptyCurrent);
    EXPECT_EQ(CheckPasswordChange("old", "", ""), PasswordChangeProblem::EmptyNew);
    EXPECT_EQ(CheckPasswordChange("old", "new", "nex"), PasswordChangeProblem::Mismatch);
    EXPECT_EQ(CheckPasswordChange("old", "old", "old"), PasswordChangeProblem::SameAsCurrent);
    EXPECT_EQ(CheckPasswordChange("old", " ", " "), PasswordChangeProblem::None)
        << "blanks are a password, as at the registration";
    // The typed id is trimmed and compared without case. An empty id confirms nothing, even
    // against an empty one.
    EXPECT_TRUE(ConfirmsAccountRemoval("  Hong ", "hong"));
    EXPECT_FALSE(ConfirmsAccountRemoval("hong2", "hong"));
    EXPECT_FALSE(ConfirmsAccountRemoval("", ""));
    // An empty answer means no connection. Only the exact text "OK" is Done, so "OKAY" and HTML
    // both fall through to Failed.
    EXPECT_EQ(ClassifyAccountCareAnswer(""), AccountCareOutcome::NoConnection);
    EXPECT_EQ(ClassifyAccountCareAnswer("OK"), AccountCareOutcome::Done);
    EXPECT_EQ(ClassifyAccountCareAnswer("NO PWD"), AccountCareOutcome::WrongPassword);
    EXPECT_EQ(ClassifyAccountCareAnswer("NO SESSION"), AccountCareOutcome::NoSession);
    EXPECT_EQ(ClassifyAccountCareAnswer("ERROR unknown script"), AccountCareOutcome::NotOffered);
    EXPECT_EQ(ClassifyAccountCareAnswer("ERROR server busy, try again shortly"),
              AccountCareOutcome::RetryLater);
    EXPECT_EQ(ClassifyAccountCareAnswer("<html>"), AccountCareOutcome::Failed);
    EXPECT_EQ(ClassifyAccountCareAnswer("OKAY"), AccountCareOutcome::Failed);
}

}  // namespace
}  // namespace fav::server::testing

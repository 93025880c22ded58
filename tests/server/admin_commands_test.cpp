// The operator's commands run as their own processes beside a serving
// server, on both backends: what they list and change, and that the server
// notices at once (its session checks read what the command wrote).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "server/admin/account_commands.h"
#include "server_test_support.h"

namespace fav::server::testing {
namespace {

// One line of `accounts`, by column name.
using AccountLine = std::map<std::string, std::string>;

// Reads the tab-separated output of the accounts command. The first line names the columns, and
// each later line becomes a map from column name to field, filed under its "id" field. For
// example, a header "id\tstate" and a line "alpha\tactive" give accounts["alpha"] = {id: alpha,
// state: active}. A short line just lacks the later keys, and a repeated id keeps the last line.
std::map<std::string, AccountLine> ParseAccounts(const std::string& out) {
    std::istringstream in(out);
    std::string line;
    // On empty output this read fails, the header stays empty, and the loop below finds no rows,
    // so the result is empty.
    std::getline(in, line);
    std::vector<std::string> header;
    std::istringstream heads(line);
    for (std::string field; std::getline(heads, field, '\t');)
        header.push_back(field);
    std::map<std::string, AccountLine> accounts;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        AccountLine row;
        std::size_t column = 0;
        // The column bound drops any field past the header's names instead of indexing beyond the
        // header vector.
        for (std::string field; std::getline(fields, field, '\t') && column < header.size();)
            row[header[column++]] = field;
        accounts[row["id"]] = row;
    }
    return accounts;
}

// Splits each line of the summary command at its first ": " into key and value. Because only the
// first ": " splits, keys may hold spaces: "list bytes: 120" gives summary["list bytes"] = "120".
// Lines without ": " are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> ParseSummary(const std::string& out) {
    std::map<std::string, std::string> summary;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            summary[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return summary;
}

// The server runs on one backend while each command runs as a child process on the same database,
// so every assertion on the server's answers shows what the server read back after the command
// wrote.
class AdminCommands : public ServerTestOnBackend {
protected:
    // With an hour between rechecks, a session check the server remembered could not expire during
    // a test, so a change only shows when the server reads what the command wrote.
    void Configure(FrontConfig& config) override {
        // A check remembered this long would outlive every test here: the
        // server notices a command only by reading what it wrote, or by
        // being told.
        config.service.sessionPolicy.recheckAfter = std::chrono::hours(1);
    }

    // Appends --db with this test's database so the child works on what the server serves. Each
    // run numbers its own stderr file (command1.err, command2.err, …) through runs_, so a later
    // run never overwrites an earlier one's error text.
    ChildResult Command(std::vector<std::string> args) {
        args.push_back("--db");
        args.push_back(DbLocation());
        return RunServerCommand(args, dir_.path() / ("command" + std::to_string(++runs_) + ".err"));
    }

    // The session's user's category list answer, waiting up to 3 s for it
    // to become `expected` (another process's notice travels a moment).
    std::string CategoryListBecomes(const std::string& expected) {
        // The loop body runs at least once, so an answer already right returns at once. It polls
        // every 20 ms until the 3 s deadline, and on timeout it returns the last answer so the
        // failing assertion prints it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::string answer;
        do {
            answer = Call(Op::GetCategoryList, {});
            if (answer == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        return answer;
    }

    // Gives the first column of the first row as an integer, or -1 when the query returns no row
    // or no column. A missing count then fails an equality check with 0 or 1 instead of reading
    // out of range.
    std::int64_t Rows(const std::string& sql) const {
        const auto rows = QueryRows(sql.c_str());
        return rows.empty() || rows[0].empty() ? -1 : std::stoll(rows[0][0]);
    }

    // Starts at zero and is pre-incremented, so the first command writes command1.err.
    int runs_ = 0;
};

// Builds one account with a category, a folder and two sites, and another account that registered
// but never logged in. It then checks each column of accounts and each line of summary against
// what was built.
TEST_P(AdminCommands, AccountsAndSummaryTellWhatEachAccountHolds) {
    ASSERT_EQ(Register("idle", "비밀번호 1234"), "OK");
    RegisterAndLogin("alpha");
    const std::int32_t cat = NewCategory("일");
    const std::int32_t folder = NewFolder(cat, 0, "폴더");
    NewSite(cat, folder, "하나");
    NewSite(cat, 0, "둘");
    // The expected byte figure is 64 per list entry plus the length of each of its ciphers. For
    // example, two entries whose ciphers add up to 90 bytes expect 2 × 64 + 90 = 218.
    std::int64_t bytes = 0;
    for (const ListEntry& entry : List(cat)) {
        bytes += 64;
        for (const std::string& cipher : entry.ciphers)
            bytes += static_cast<std::int64_t>(cipher.size());
    }

    const ChildResult listed = Command({"accounts"});
    ASSERT_EQ(listed.code, 0) << listed.err;
    const auto accounts = ParseAccounts(listed.out);
    // Exactly the two registered ids, since ParseAccounts files each line under its id.
    ASSERT_EQ(accounts.size(), 2u) << listed.out;
    const AccountLine& alpha = accounts.at("alpha");
    EXPECT_EQ(alpha.at("state"), "active");
    EXPECT_EQ(alpha.at("categories"), "1");
    EXPECT_EQ(alpha.at("folders"), "1");
    EXPECT_EQ(alpha.at("sites"), "2");
    EXPECT_EQ(alpha.at("bytes"), std::to_string(bytes));
    EXPECT_EQ(alpha.at("sessions"), "1");
    EXPECT_EQ(alpha.at("created").size(), 20u) << alpha.at("created");  // 2024-05-01T12:00:00Z
    EXPECT_EQ(alpha.at("last_login").size(), 20u) << alpha.at("last_login");
    const AccountLine& idle = accounts.at("idle");
    // idle only registered and never logged in, so its last_login shows "-" and its sessions count
    // is 0.
    EXPECT_EQ(idle.at("last_login"), "-");
    EXPECT_EQ(idle.at("sites"), "0");
    EXPECT_EQ(idle.at("bytes"), "0");
    EXPECT_EQ(idle.at("sessions"), "0");

    const ChildResult summed = Command({"summary"});
    ASSERT_EQ(summed.code, 0) << summed.err;
    const auto summary = ParseSummary(summed.out);
    // The backend line follows the test parameter, so each instantiation checks its own name.
    EXPECT_EQ(summary.at("backend"), GetParam() == Backend::Sqlite ? "sqlite" : "postgresql");
    EXPECT_EQ(summary.at("accounts"), "2");
    EXPECT_EQ(summary.at("disabled"), "0");
    EXPECT_EQ(summary.at("categories"), "1");
    EXPECT_EQ(summary.at("folders"), "1");
    EXPECT_EQ(summary.at("sites"), "2");
    EXPECT_EQ(summary.at("list bytes"), std::to_string(bytes));
    // alpha is the only account that logged in, so the summary's last login must be its value.
    EXPECT_EQ(summary.at("last login"), alpha.at("last_login"));
    EXPECT_GT(std::stoll(summary.at("database bytes")), 0);
}

TEST_P(AdminCommands, ResetPasswordEndsTheSessionsAndOnlyTheNewPasswordLogsIn) {
    RegisterAndLogin("forgot");
    const std::string list = Call(Op::GetCategoryList, {});
    ASSERT_TRUE(list.starts_with("OK")) << list;
    const ChildResult reset = Command({"reset-password", "forgot"});
    ASSERT_EQ(reset.code, 0) << reset.err;
    // The new password is the first line of standard output, and its 12 characters match what
    // TemporaryPassword yields. The count of ended sessions appears on standard error here, while
    // disable reports it on standard output.
    const std::string password = reset.out.substr(0, reset.out.find('\n'));
    EXPECT_EQ(password.size(), 12u) << reset.out;
    EXPECT_NE(reset.err.find("1 session(s) ended"), std::string::npos) << reset.err;
    // The old session must turn into a no-session answer within the wait, proving the running
    // server read the reset.
    EXPECT_EQ(CategoryListBecomes(std::string(kAnswerNoSession)), kAnswerNoSession);
    // The password RegisterAndLogin set is refused afterwards, as the later logins with it
    // elsewhere show it was the one in use.
    EXPECT_EQ(Login("forgot", "비밀번호 1234"), std::string(kAnswerNoPwd));
    ASSERT_EQ(Login("forgot", password), "OK");
    // The list after the new login equals the one before the reset, so the reset kept the
    // account's data.
    EXPECT_EQ(Call(Op::GetCategoryList, {}), list);
}

TEST_P(AdminCommands, ADisabledAccountCannotLogInUntilEnabled) {
    RegisterAndLogin("paused");
    const std::int32_t cat = NewCategory("보관");
    NewSite(cat, 0, "남는 항목");
    const ChildResult disabled = Command({"disable", "paused"});
    ASSERT_EQ(disabled.code, 0) << disabled.err;
    EXPECT_NE(disabled.out.find("1 session(s) ended"), std::string::npos) << disabled.out;
    EXPECT_EQ(CategoryListBecomes(std::string(kAnswerNoSession)), kAnswerNoSession);
    // The right password is told apart only by words an older client takes
    // for a failed login; a wrong one is answered as always.
    EXPECT_EQ(Login("paused", "비밀번호 1234"), "ERROR account disabled");
    EXPECT_EQ(Login("paused", "틀린 비밀번호 1"), std::string(kAnswerNoPwd));
    // The state column and the summary's disabled count both show the command's change.
    EXPECT_EQ(ParseAccounts(Command({"accounts"}).out).at("paused").at("state"), "disabled");
    EXPECT_EQ(ParseSummary(Command({"summary"}).out).at("disabled"), "1");

    const ChildResult enabled = Command({"enable", "paused"});
    ASSERT_EQ(enabled.code, 0) << enabled.err;
    // After enable, the same password logs in and the site stored before disabling is still there.
    ASSERT_EQ(Login("paused", "비밀번호 1234"), "OK");
    EXPECT_EQ(Outline(cat), "남는 항목");
}

TEST_P(AdminCommands, EndSessionsEndsOnlyThatAccountsSessions) {
    RegisterAndLogin("other");
    RegisterAndLogin("ended");
    // The session in use belongs to "ended", the last id that logged in, so its answer must turn
    // into no-session.
    ASSERT_TRUE(Call(Op::GetCategoryList, {}).starts_with("OK"));
    const ChildResult ended = Command({"end-sessions", "ended"});
    ASSERT_EQ(ended.code, 0) << ended.err;
    EXPECT_NE(ended.out.find("1 session(s)"), std::string::npos) << ended.out;
    EXPECT_EQ(CategoryListBecomes(std::string(kAnswerNoSession)), kAnswerNoSession);
    const auto accounts = ParseAccounts(Command({"accounts"}).out);
    // Only the named account loses its session; the other keeps its one.
    EXPECT_EQ(accounts.at("ended").at("sessions"), "0");
    EXPECT_EQ(accounts.at("other").at("sessions"), "1");
    ASSERT_EQ(Login("ended", "비밀번호 1234"), "OK");
    EXPECT_TRUE(Call(Op::GetCategoryList, {}).starts_with("OK"));
}

TEST_P(AdminCommands, DeleteAccountLeavesNoRowAndTheIdStartsAfresh) {
    RegisterAndLogin("gone");
    const std::int32_t cat = NewCategory("지울 것");
    NewSite(cat, NewFolder(cat, 0, "폴더"), "사이트");
    // Without --yes the command exits with code 2, its error names the flag, and the account's row
    // is still there.
    const ChildResult unconfirmed = Command({"delete-account", "gone"});
    EXPECT_EQ(unconfirmed.code, 2);
    EXPECT_NE(unconfirmed.err.find("--yes"), std::string::npos) << unconfirmed.err;
    EXPECT_EQ(Rows("SELECT count(*) FROM users WHERE name = 'gone'"), 1);

    const ChildResult deleted = Command({"delete-account", "gone", "--yes"});
    ASSERT_EQ(deleted.code, 0) << deleted.err;
    EXPECT_EQ(CategoryListBecomes(std::string(kAnswerNoSession)), kAnswerNoSession);
    EXPECT_EQ(Rows("SELECT count(*) FROM users WHERE name = 'gone'"), 0);
    // These counts cover whole tables; they are zero because "gone" was the only account that
    // stored categories and items.
    EXPECT_EQ(Rows("SELECT count(*) FROM categories"), 0);
    EXPECT_EQ(Rows("SELECT count(*) FROM items"), 0);
    EXPECT_EQ(Rows("SELECT count(*) FROM sessions WHERE name = 'gone'"), 0);
    EXPECT_EQ(Login("gone", "비밀번호 1234"), std::string(kAnswerNoId));

    // The running server serves the id registered again as a new account.
    RegisterAndLogin("gone", "새 비밀번호 5678");
    // The id registered again starts with no categories, so nothing of the deleted account is
    // served to it.
    EXPECT_TRUE(CategoryNames().empty());
    const std::int32_t fresh = NewCategory("새것");
    ASSERT_GT(fresh, 0);
    NewSite(fresh, 0, "처음");
    EXPECT_EQ(Outline(fresh), "처음");
}

// Unknown ids exit with code 1 and malformed command lines with code 2, and each error output must
// contain the given words. Afterwards the session still answers and the account is still active,
// so no case changed anything.
TEST_P(AdminCommands, UnknownIdsAndBadCommandLinesChangeNothing) {
    RegisterAndLogin("stays");
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"reset-password", "nobody"}, 1, "no account"},
        {{"disable", "nobody"}, 1, "no account"},
        {{"enable", "nobody"}, 1, "no account"},
        {{"end-sessions", "nobody"}, 1, "no account"},
        {{"delete-account", "nobody", "--yes"}, 1, "no account"},
        {{"disable"}, 2, "id is missing"},
        {{"disable", "stays", "other"}, 2, "one id"},
        {{"accounts", "stays"}, 2, "unexpected"},
        {{"summary", "--verbose"}, 2, "unknown option"},
        {{"delete-account", "stays", "--yes=1"}, 2, "no value"},
    };
    for (const auto& c : cases) {
        const ChildResult result = Command(c.args);
        EXPECT_EQ(result.code, c.code) << c.args.front() << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_TRUE(Call(Op::GetCategoryList, {}).starts_with("OK"));
    EXPECT_EQ(ParseAccounts(Command({"accounts"}).out).at("stays").at("state"), "active");
    // On SQLite, summary on a file that does not exist must fail with code 1 and must not create
    // that file.
    if (GetParam() == Backend::Sqlite) {
        const ChildResult missing = RunServerCommand(
            {"summary", "--db", (dir_.path() / "missing.db").string()}, dir_.path() / "m.err");
        EXPECT_EQ(missing.code, 1);
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing.db"));
    }
}

// Every AdminCommands test runs once for each backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, AdminCommands, EveryBackend(), BackendName);

// Draws 200 temporary passwords. Each must be 12 characters long, with at least one digit from 2
// to 9 and at least one other character, and contain none of 0 O 1 l I. All 200 must differ.
TEST(TemporaryPassword, MixesLettersAndDigitsWithoutLookAlikes) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string password = TemporaryPassword();
        ASSERT_EQ(password.size(), 12u);
        EXPECT_NE(password.find_first_of("23456789"), std::string::npos) << password;
        EXPECT_NE(password.find_first_not_of("23456789"), std::string::npos) << password;
        EXPECT_EQ(password.find_first_of("0O1lI"), std::string::npos) << password;
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace fav::server::testing

// Revisions: every change of an account is stored under its next revision,
// lists carry them where a client of the original format skips them, a
// change based on an older revision is refused with nothing changed, one
// without a base is applied as always, and every change answers the
// revision it was stored under. On both backends; the SQLite file of an
// older server keeps working.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/favorite_list.h"
#include "raw_client.h"
#include "server/storage/backend/store_backend.h"
#include "server/storage/sqlite/sqlite_db.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace fav::server::testing {
namespace {

struct Reply {
    int status = 0;
    std::string head, body;
};

// A header's value in an answer's head, or nullopt.
std::optional<std::string> HeaderOf(const std::string& head, const std::string& name) {
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

// The fields of one list line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = line.find(',', from);
        fields.push_back(line.substr(from, comma - from));
        if (comma == std::string::npos)
            return fields;
        from = comma + 1;
    }
}

class Revisions : public ServerTestOnBackend {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        RegisterAndLogin("hong");
        cat_ = NewCategory("업무");
        ASSERT_GT(cat_, 0);
    }

    // A request as the client builds it, with "&base=" after the key when
    // given, sent with the session's cookie on a connection of its own.
    Reply Send(Op op, const std::vector<std::string>& values,
               std::optional<std::int64_t> base = std::nullopt) const {
        std::string url = BuildRequestUrl("/", op, "hong", values);
        if (base)
            url += "&base=" + std::to_string(*base);
        RawClient client(server_->port());
        client.Send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
                    std::string(SessionCookies(HttpOptions{}, server_->BaseUrl()).View()) +
                    "\r\nConnection: close\r\n\r\n");
        const std::string answer = client.ReadAnswer();
        Reply reply;
        reply.status = StatusOf(answer);
        reply.head = answer.substr(0, answer.find("\r\n\r\n"));
        reply.body = BodyOf(answer);
        return reply;
    }

    // The revision of item `idx` in the category's list, -1 when not listed.
    std::int64_t ItemRevision(std::int32_t cat, std::int32_t idx) {
        for (const ListEntry& entry : List(cat)) {
            if (entry.idx == idx)
                return entry.revision;
        }
        return -1;
    }
    // The list's REV line's revision.
    static std::int64_t ContentRevision(std::int32_t cat) {
        const std::string list = RawList(cat);
        return std::stoll(list.substr(list.find("REV,") + 4));
    }
    // The trailer: REV's fields and each category's CAT fields.
    static std::vector<std::string> AccountTrailer() {
        for (const std::string& line : SplitAtLineFeeds(Call(Op::GetCategoryList, {}))) {
            if (line.starts_with("REV,"))
                return Fields(line);
        }
        return {};
    }
    static std::vector<std::string> CategoryTrailer(std::int32_t cat) {
        for (const std::string& line : SplitAtLineFeeds(Call(Op::GetCategoryList, {}))) {
            if (line.starts_with("CAT," + Num(cat) + ","))
                return Fields(line);
        }
        return {};
    }
    static std::int64_t AccountRevision() { return std::stoll(AccountTrailer().at(1)); }

    // Everything a refused change must leave as it was.
    std::string Snapshot() {
        std::string all = Call(Op::GetCategoryList, {});
        for (const std::int32_t cat : CategoryIndices())
            all += "|" + RawList(cat);
        return all;
    }

    std::int32_t cat_ = 0;
};

TEST_P(Revisions, AChangeRaisesTheAccountAndOnlyWhatItTouched) {
    const std::int32_t folder = NewFolder(cat_, 0, "폴더");
    const std::int32_t a = NewSite(cat_, folder, "a");
    const std::int32_t b = NewSite(cat_, 0, "b");
    const std::int32_t other = NewCategory("개인");
    const std::int64_t otherContent = ContentRevision(other);
    const std::int64_t before = AccountRevision();
    const std::int64_t bBefore = ItemRevision(cat_, b);

    const Reply renamed = Send(Op::FavoriteRename, {Num(a), EncryptText("a2")});
    ASSERT_EQ(renamed.status, 200);
    EXPECT_EQ(renamed.body, "OK");
    EXPECT_EQ(HeaderOf(renamed.head, "X-Favorite-Revision"), Num(before + 1));
    EXPECT_EQ(AccountRevision(), before + 1);
    EXPECT_EQ(ItemRevision(cat_, a), before + 1);
    EXPECT_EQ(ItemRevision(cat_, b), bBefore);
    EXPECT_EQ(ContentRevision(cat_), before + 1);
    EXPECT_EQ(CategoryTrailer(cat_),
              (std::vector<std::string>{"CAT", Num(cat_), "1", Num(before + 1)}));
    EXPECT_EQ(ContentRevision(other), otherContent);

    // A move stamps the moved item; opening a folder is display state only.
    ASSERT_EQ(Send(Op::FavoriteMove, {Num(cat_), Num(b), Num(folder)}).status, 200);
    EXPECT_EQ(ItemRevision(cat_, b), before + 2);
    const Reply opened = Send(Op::SetFolderClose, {Num(folder)});
    EXPECT_EQ(opened.body, "OK");
    EXPECT_EQ(AccountRevision(), before + 2);

    // Category changes stamp the category-list revision.
    ASSERT_EQ(Send(Op::RenameCategory, {Num(other), EncryptText("개인2")}).status, 200);
    EXPECT_EQ(AccountTrailer()[2], Num(before + 3));
    EXPECT_EQ(CategoryTrailer(other)[2], Num(before + 3));
}

// Each change request with the base the PC saw before another change of the
// same item or category: 409 "ERROR changed elsewhere", and nothing changed;
// with the current base it is applied and answers its revision.
TEST_P(Revisions, AStaleChangeIsRefusedWithNothingChanged) {
    struct Case {
        const char* name;
        Op op;
        // The values of the request for the site, its folder and the category.
        std::vector<std::string> (*values)(std::int32_t site, std::int32_t folder,
                                           std::int32_t cat);
        // The revision the PC saw, read before another PC's change.
        enum class Base { Site, CategoryName, CategoryContent } base;
    };
    const Case cases[] = {
        {"edit", Op::FavoriteSiteEdit,
         [](std::int32_t s, std::int32_t f, std::int32_t c) {
             return std::vector<std::string>{Num(s),
                                             Num(c),
                                             Num(f),
                                             EncryptText("old name"),
                                             EncryptText("https://old.example/"),
                                             "",
                                             "",
                                             ""};
         },
         Case::Base::Site},
        {"rename", Op::FavoriteRename,
         [](std::int32_t s, std::int32_t, std::int32_t) {
             return std::vector<std::string>{Num(s), EncryptText("mine")};
         },
         Case::Base::Site},
        {"move", Op::FavoriteMove,
         [](std::int32_t s, std::int32_t, std::int32_t c) {
             return std::vector<std::string>{Num(c), Num(s), "0"};
         },
         Case::Base::Site},
        {"set_pos", Op::FavoriteSetPos,
         [](std::int32_t s, std::int32_t f, std::int32_t c) {
             return std::vector<std::string>{Num(c), Num(s), Num(f)};
         },
         Case::Base::Site},
        {"remove", Op::FavoriteRemove,
         [](std::int32_t s, std::int32_t, std::int32_t c) {
             return std::vector<std::string>{Num(c), Num(s)};
         },
         Case::Base::Site},
        {"rename_category", Op::RenameCategory,
         [](std::int32_t, std::int32_t, std::int32_t c) {
             return std::vector<std::string>{Num(c), EncryptText("내 이름")};
         },
         Case::Base::CategoryName},
        {"remove_category", Op::RemoveCategory,
         [](std::int32_t, std::int32_t, std::int32_t c) {
             return std::vector<std::string>{Num(c)};
         },
         Case::Base::CategoryContent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t cat = NewCategory(std::string("c ") + c.name);
        const std::int32_t folder = NewFolder(cat, 0, "폴더");
        const std::int32_t site = NewSite(cat, folder, "site");
        ASSERT_GT(site, 0);
        std::int64_t seen = 0;
        switch (c.base) {
            case Case::Base::Site:
                seen = ItemRevision(cat, site);
                // Another PC renames the site.
                ASSERT_EQ(Call(Op::FavoriteRename, {Num(site), EncryptText("theirs")}), "OK");
                break;
            case Case::Base::CategoryName:
                seen = std::stoll(CategoryTrailer(cat).at(2));
                ASSERT_EQ(Call(Op::RenameCategory, {Num(cat), EncryptText("그들의 " + Num(cat))}),
                          "OK");
                break;
            case Case::Base::CategoryContent:
                seen = std::stoll(CategoryTrailer(cat).at(3));
                ASSERT_GT(NewSite(cat, 0, "theirs"), 0);
                break;
        }
        const std::string before = Snapshot();
        const Reply stale = Send(c.op, c.values(site, folder, cat), seen);
        EXPECT_EQ(stale.status, 409);
        EXPECT_EQ(stale.body, "ERROR changed elsewhere");
        EXPECT_EQ(HeaderOf(stale.head, "X-Favorite-Revision"), std::nullopt);
        EXPECT_EQ(Snapshot(), before);

        // Based on what is there now, it goes through.
        std::int64_t current = 0;
        switch (c.base) {
            case Case::Base::Site:
                current = ItemRevision(cat, site);
                break;
            case Case::Base::CategoryName:
                current = std::stoll(CategoryTrailer(cat).at(2));
                break;
            case Case::Base::CategoryContent:
                current = std::stoll(CategoryTrailer(cat).at(3));
                break;
        }
        const std::int64_t account = AccountRevision();
        const Reply fresh = Send(c.op, c.values(site, folder, cat), current);
        EXPECT_EQ(fresh.status, 200) << fresh.body;
        EXPECT_EQ(fresh.body, "OK");
        EXPECT_EQ(HeaderOf(fresh.head, "X-Favorite-Revision"), Num(account + 1));
        EXPECT_NE(Snapshot(), before);
    }
}

// An older client sends no base: its change is applied over anybody's, as
// always, and answers as before (the header aside, which it ignores).
TEST_P(Revisions, AChangeWithoutBaseIsAppliedAsBefore) {
    const std::int32_t site = NewSite(cat_, 0, "site");
    ASSERT_EQ(Call(Op::FavoriteRename, {Num(site), EncryptText("theirs")}), "OK");
    const SiteCipherTexts mine{EncryptText("mine"), EncryptText("https://mine.example/"), "", "",
                               ""};
    EXPECT_TRUE(EditSite(Service(), site, cat_, 0, mine));
    EXPECT_EQ(Outline(cat_), "mine");
    const Reply added =
        Send(Op::FavoriteSiteAdd, {Num(cat_), "0", EncryptText("s"), "", "", "", ""});
    EXPECT_EQ(added.body.rfind("OK,", 0), 0u);
    EXPECT_EQ(HeaderOf(added.head, "X-Favorite-Revision"), Num(AccountRevision()));
    // A base that is no number is refused like any bad value.
    EXPECT_EQ(Send(Op::FavoriteRename, {Num(site), EncryptText("x")}, std::nullopt).status, 200);
    RawClient client(server_->port());
    client.Send("GET " +
                BuildRequestUrl("/", Op::FavoriteRename, "hong", {Num(site), EncryptText("x")}) +
                "&base=x HTTP/1.1\r\nHost: h\r\nCookie: " +
                std::string(SessionCookies(HttpOptions{}, server_->BaseUrl()).View()) + "\r\n\r\n");
    EXPECT_EQ(StatusOf(client.ReadAnswer()), 400);
}

// Missing items keep their words, so a client can tell another PC removed
// them: a move into a removed folder is "no such target".
TEST_P(Revisions, StaleTargetsAnswerWordsOfTheirOwn) {
    const std::int32_t folder = NewFolder(cat_, 0, "폴더");
    const std::int32_t site = NewSite(cat_, 0, "site");
    ASSERT_EQ(Call(Op::FavoriteRemove, {Num(cat_), Num(folder)}), "OK");
    const struct {
        Op op;
        std::vector<std::string> values;
        const char* body;
    } cases[] = {
        {Op::FavoriteMove, {Num(cat_), Num(site), Num(folder)}, "ERROR no such target"},
        {Op::FavoriteSetPos, {Num(cat_), Num(site), Num(folder)}, "ERROR no such target"},
        {Op::FavoriteRename, {Num(folder), EncryptText("x")}, "ERROR no such item"},
        {Op::FavoriteRemove, {Num(cat_), Num(folder)}, "ERROR no such item"},
        {Op::FavoriteSiteAdd,
         {Num(cat_), Num(folder), EncryptText("s"), "", "", "", ""},
         "ERROR no such folder"},
        {Op::FavoriteSiteEdit,
         {Num(site), Num(cat_), Num(folder), EncryptText("s"), "", "", "", ""},
         "ERROR no such folder"},
        {Op::FavoriteSiteEdit,
         {Num(folder), Num(cat_), "0", EncryptText("s"), "", "", "", ""},
         "ERROR no such site"},
        {Op::FavoriteList, {Num(cat_ + 1000)}, "ERROR no such category"},
        {Op::RenameCategory, {Num(cat_ + 1000), EncryptText("x")}, "ERROR no such category"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Describe(c.op).script));
        // With a base no change has passed: what is missing is the answer.
        const Reply reply = Send(c.op, c.values, 1000000);
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.body, c.body);
    }
}

// The protection state: stored as given, listed in the trailer, refused
// when based on an older one, and the charset checked.
TEST_P(Revisions, ProtectionStateIsStoredAndListed) {
    EXPECT_EQ(AccountTrailer(), (std::vector<std::string>{"REV", "1", "1", "0", ""}));
    const Reply on = Send(Op::SetProtection, {"v1.check-A_b"}, 0);
    ASSERT_EQ(on.status, 200) << on.body;
    EXPECT_EQ(on.body, "OK");
    EXPECT_EQ(HeaderOf(on.head, "X-Favorite-Revision"), "2");
    EXPECT_EQ(AccountTrailer(), (std::vector<std::string>{"REV", "2", "1", "2", "v1.check-A_b"}));
    // A PC that saw protection off tries to turn it on with its own key.
    const Reply stale = Send(Op::SetProtection, {"other"}, 0);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.body, "ERROR changed elsewhere");
    EXPECT_EQ(AccountTrailer()[4], "v1.check-A_b");
    // Off again, from a PC that knew the current state; no base: as given.
    EXPECT_EQ(Send(Op::SetProtection, {""}, 2).body, "OK");
    EXPECT_EQ(AccountTrailer(), (std::vector<std::string>{"REV", "3", "1", "3", ""}));
    EXPECT_EQ(Send(Op::SetProtection, {"again"}).body, "OK");
    EXPECT_EQ(Send(Op::SetProtection, {"no,comma"}).status, 400);
    EXPECT_EQ(Send(Op::SetProtection, {std::string(129, 'a')}).status, 413);
    EXPECT_EQ(AccountTrailer()[4], "again");
}

// The core's parser of the original format reads the list with revisions
// as the same tree: the REV line is skipped, the last fields ignored.
TEST_P(Revisions, TheOriginalParserReadsTheSameTree) {
    const std::int32_t folder = NewFolder(cat_, 0, "폴더");
    const std::int32_t inner = NewFolder(cat_, folder, "안쪽");
    NewSite(cat_, inner, "a", "https://a.example/");
    const std::int32_t b = NewSite(cat_, 0, "b", "https://b.example/");
    ASSERT_EQ(Call(Op::FavoriteMove, {Num(cat_), Num(b), Num(folder)}), "OK");
    ASSERT_EQ(Call(Op::SetFolderClose, {Num(inner)}), "OK");
    const std::string withRevisions = RawList(cat_);
    // The same list as a server of the original format writes it.
    std::string original;
    for (const std::string& line : SplitAtLineFeeds(withRevisions)) {
        if (line.starts_with("REV,"))
            continue;
        const bool item = line.starts_with("FOLDER,") || line.starts_with("SITE,");
        original +=
            (original.empty() ? "" : "\n") + (item ? line.substr(0, line.rfind(',')) : line);
    }
    ASSERT_EQ(original.find("REV"), std::string::npos);
    const FavoriteList fromNew = ParseFavoriteList(withRevisions, false);
    const FavoriteList fromOld = ParseFavoriteList(original, false);
    ASSERT_TRUE(fromNew.framed);
    ASSERT_EQ(fromNew.tree.size(), fromOld.tree.size());
    ASSERT_EQ(fromNew.tree.size(), 5u);
    for (std::size_t i = 0; i < fromOld.tree.size(); ++i) {
        const TreeNode& n = fromNew.tree.nodes()[i];
        const TreeNode& o = fromOld.tree.nodes()[i];
        EXPECT_EQ(std::tie(n.key, n.parentKey, n.text, n.image, n.expanded),
                  std::tie(o.key, o.parentKey, o.text, o.image, o.expanded));
    }
    ASSERT_EQ(fromNew.sites->Count(), 2);
    for (std::int32_t i = 1; i <= 2; ++i) {
        const auto n = fromNew.sites->item(i);
        const auto o = fromOld.sites->item(i);
        EXPECT_EQ(std::tie(n->idx, n->folder_idx, n->sitename, n->url, n->loginpwd),
                  std::tie(o->idx, o->folder_idx, o->sitename, o->url, o->loginpwd));
    }
    // The client's reader takes the REV line as the category's revision; a
    // reader of the original format skips it as an unknown line.
    EXPECT_EQ(fromNew.skippedLines, 0);
    EXPECT_TRUE(fromNew.contentRevision.has_value());
    EXPECT_EQ(fromOld.skippedLines, 0);
    EXPECT_FALSE(fromOld.contentRevision.has_value());
}

INSTANTIATE_TEST_SUITE_P(Backends, Revisions, EveryBackend(), BackendName);

// A database of a server from before revisions opens and keeps working:
// what it holds counts as revision 0, the account as at revision 1.
TEST(SqliteRevisions, AnOlderDatabaseGetsRevisionsAndKeepsWorking) {
    const TempDir dir;
    const auto path = dir.path() / "old.db";
    {
        Db db(path);
        db.Exec(R"sql(
            CREATE TABLE users (uid INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
                pwd_salt BLOB NOT NULL, pwd_hash BLOB NOT NULL, pwd_iterations INTEGER NOT NULL,
                created_at TEXT NOT NULL DEFAULT '');
            CREATE TABLE categories (idx INTEGER PRIMARY KEY AUTOINCREMENT,
                uid INTEGER NOT NULL REFERENCES users(uid) ON DELETE CASCADE, name TEXT NOT NULL);
            CREATE TABLE items (idx INTEGER PRIMARY KEY AUTOINCREMENT,
                category INTEGER NOT NULL REFERENCES categories(idx) ON DELETE CASCADE,
                parent INTEGER NOT NULL DEFAULT 0, sortno INTEGER NOT NULL,
                is_folder INTEGER NOT NULL, expanded INTEGER NOT NULL DEFAULT 1,
                name TEXT NOT NULL, url TEXT NOT NULL DEFAULT '', keyword TEXT NOT NULL DEFAULT '',
                login_id TEXT NOT NULL DEFAULT '', login_pwd TEXT NOT NULL DEFAULT '');
            INSERT INTO users VALUES (1, 'hong', x'00', x'00', 1, '');
            INSERT INTO categories VALUES (5, 1, 'cat');
            INSERT INTO items VALUES (9, 5, 0, 1, 1, 1, 'f', '', '', '', '');
            INSERT INTO items VALUES (10, 5, 9, 1, 0, 0, 's', 'u', '', '', '');
            PRAGMA user_version = 1;
        )sql");
    }
    SqliteStorage store(path, {}, [] { return true; });
    std::shared_ptr<const std::string> list;
    ASSERT_EQ(store.FavoriteList("hong", 5, false, list).code, StoreCode::Ok);
    EXPECT_EQ(*list, "START\nREV,0\nFOLDER,9,0,f,Y,0\nSITE,10,9,s,u,,,,0\nEND");
    EXPECT_EQ(store.AccountRevision("hong").revision, 1);
    const StoreResult renamed = store.Rename("hong", 10, "s2", 0);
    EXPECT_EQ(renamed.code, StoreCode::Ok);
    EXPECT_EQ(renamed.revision, 2);
    EXPECT_EQ(store.Rename("hong", 10, "s3", 1).code, StoreCode::Stale);
    ASSERT_EQ(store.FavoriteList("hong", 5, false, list).code, StoreCode::Ok);
    EXPECT_EQ(*list, "START\nREV,2\nFOLDER,9,0,f,Y,0\nSITE,10,9,s2,u,,,,2\nEND");
    std::vector<CategoryRow> rows;
    AccountState account;
    ASSERT_EQ(store.ListCategories("hong", rows, &account).code, StoreCode::Ok);
    EXPECT_EQ(account.revision, 2);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].contentRevision, 2);
}

// Changes of one account through two server processes' stores at once:
// each commits under a revision of its own, and the account's revision
// counts every one of them.
TEST(PgRevisions, ChangesThroughTwoProcessesAtOnceGetRevisionsOfTheirOwn) {
    const std::string serverUri = TestPgUri();
    if (serverUri.empty())
        GTEST_SKIP() << kNoPgReason;
    const ThrowawayPgDatabase db(serverUri);
    const StoreBackend first = OpenStoreBackend(db.uri(), 4, {});
    const StoreBackend second = OpenStoreBackend(db.uri(), 4, {});
    ASSERT_EQ(first.store->AddUser("hong", HashPassword("pw", 1000)).code, StoreCode::Ok);
    const std::int64_t cat = first.store->AddCategory("hong", "c").index;
    const std::int64_t site = first.store->AddSite("hong", cat, 0, {"s", "u", "", "", ""}).index;
    const std::int64_t start = first.store->AccountRevision("hong").revision;
    constexpr int kThreads = 4;
    constexpr int kEach = 15;
    std::vector<std::vector<std::int64_t>> revisions(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            FavoriteStore& store = *(t % 2 == 0 ? first : second).store;
            for (int i = 0; i < kEach; ++i) {
                const StoreResult r =
                    i % 3 == 0 ? store.Rename("hong", site, "n" + std::to_string(t * 100 + i))
                               : store.AddSite("hong", cat, 0, {"a", "u", "", "", ""});
                EXPECT_EQ(r.code, StoreCode::Ok);
                revisions[static_cast<std::size_t>(t)].push_back(r.revision);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::int64_t> all;
    for (const auto& mine : revisions) {
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    std::vector<std::int64_t> expected(all.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = start + 1 + static_cast<std::int64_t>(i);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(second.store->AccountRevision("hong").revision, start + kThreads * kEach);
    std::vector<CategoryRow> rows;
    AccountState account;
    ASSERT_EQ(second.store->ListCategories("hong", rows, &account).code, StoreCode::Ok);
    EXPECT_EQ(rows.at(0).contentRevision, start + kThreads * kEach);
}

}  // namespace
}  // namespace fav::server::testing

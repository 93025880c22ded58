// favorite_bulk_add: a whole subtree in one POST, stored in one transaction
// under one revision, refused as a whole (nothing stored) past any bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "server/storage/backend/store_backend.h"
#include "server_test_support.h"
#include "service/bulk_add.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/md5.h"
#include "service/session_state.h"

namespace fav::server::testing {
namespace {

// parentEntry is the 1-based position of an earlier entry in the same bulk (0 for none), and
// parentIndex is a stored item's index; the name is enciphered so the script can decipher it.
BulkAddEntry Folder(const std::string& name, std::size_t parentEntry = 0,
                    std::int64_t parentIndex = 0) {
    BulkAddEntry entry;
    entry.folder = true;
    entry.parentEntry = parentEntry;
    entry.parentIndex = parentIndex;
    entry.name = EncryptText(name);
    return entry;
}

// Same parent fields as Folder; the URL is made from the name.
BulkAddEntry Site(const std::string& name, std::size_t parentEntry = 0,
                  std::int64_t parentIndex = 0) {
    BulkAddEntry entry;
    entry.parentEntry = parentEntry;
    entry.parentIndex = parentIndex;
    entry.name = EncryptText(name);
    entry.url = EncryptText("https://" + name + ".example/");
    return entry;
}

// Each entry becomes one line through AppendBulkLine, in vector order.
std::string BodyOf(const std::vector<BulkAddEntry>& entries) {
    std::string body;
    for (const BulkAddEntry& entry : entries)
        AppendBulkLine(body, entry);
    return body;
}

// Only the head is searched, and the name must follow a "\r\n", so the status line never matches.
// The value starts 4 + name.size() past the match: 2 for "\r\n" and 2 for ": ". For the last
// header no "\r\n" follows inside `head`, so substr runs to its end. A missing header gives an
// empty string.
std::string HeaderValue(std::string_view answer, std::string_view name) {
    const std::string head(answer.substr(0, answer.find("\r\n\r\n")));
    const std::size_t at = head.find("\r\n" + std::string(name) + ": ");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + 4 + name.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

// Run once per storage backend, each with user "hong" logged in and one fresh, empty category.
class BulkAdd : public ServerTestOnBackend {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A backend that cannot run here marks the test skipped; the remaining setup is left out.
        if (IsSkipped())
            return;
        RegisterAndLogin("hong");
        cat_ = NewCategory("즐겨찾기");
        ASSERT_GT(cat_, 0);
    }

    // The whole answer (head and body) to a POST of `body` under a query
    // whose key covers `digestOf`, with the session's cookie unless told
    // otherwise.
    std::string Post(const std::string& body, std::int32_t cat = 0,
                     std::string_view method = "POST", const std::string* digestOf = nullptr,
                     bool withCookie = true) const {
        // cat 0 means the fixture's category. With digestOf given, the URL's key covers that text
        // while `body` is what gets sent.
        const std::string url =
            BulkAddUrl("/", "hong", cat == 0 ? cat_ : cat, digestOf ? *digestOf : body);
        return Raw(std::string(method) + " " + url, body, withCookie);
    }
    // Sends one request with Connection: close and waits up to 20 seconds for the whole answer.
    std::string Raw(const std::string& requestLine, const std::string& body,
                    bool withCookie = true) const {
        RawClient client(server_->port());
        const std::string cookie =
            withCookie ? std::string(SessionCookies(HttpOptions{}, server_->BaseUrl()).View()) : "";
        client.Send(requestLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                    (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "Content-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return client.ReadAnswer(std::chrono::seconds(20));
    }
    // The account revision comes from the "REV," line of the category list, or -1 if there is
    // none.
    static std::int64_t AccountRevision() {
        for (const std::string& line : SplitAtLineFeeds(Call(Op::GetCategoryList, {}))) {
            if (line.starts_with("REV,"))
                return std::stoll(line.substr(4));
        }
        return -1;
    }

    std::int32_t cat_ = 0;
};

TEST_P(BulkAdd, StoresATreeInOrderUnderOneRevisionAndAnswersTheIndexesInOrder) {
    const std::int32_t existing = NewFolder(cat_, 0, "있던 폴더");
    ASSERT_GT(NewSite(cat_, existing, "먼저"), 0);
    // The bulk must raise this revision by exactly one.
    const std::int64_t before = AccountRevision();
    // Into the top level and into a stored folder, nested two deep, with
    // siblings whose order must hold.
    const std::vector<BulkAddEntry> entries{
        Folder("A"),   Site("a1", 1), Folder("B", 1),          Site("b1", 3),
        Site("a2", 1), Site("top"),   Site("뒤", 0, existing), Folder("C", 0, existing),
        Site("c1", 8),
    };
    // Entries, by 1-based position: A(1) top level, a1 in A, B(3) in A, b1 in B, a2 in A, top at
    // top level, 뒤 and C(8) into the stored folder, and c1 in C.
    const std::string answer = Post(BodyOf(entries));
    ASSERT_EQ(StatusOf(answer), 200) << answer;
    const auto indexes = ParseBulkAnswer(testing::BodyOf(answer), entries.size());
    ASSERT_TRUE(indexes.has_value()) << answer;
    // The answered indexes rise in entry order, so each entry can be matched to its index by
    // position.
    for (std::size_t i = 1; i < indexes->size(); ++i)
        EXPECT_GT((*indexes)[i], (*indexes)[i - 1]);
    EXPECT_EQ(AccountRevision(), before + 1) << "one revision step for the whole bulk";
    EXPECT_EQ(HeaderValue(answer, "X-Favorite-Revision"), std::to_string(before + 1));
    // New items go after the stored ones: 뒤 and C follow 먼저 inside the old folder, and A and top
    // follow it at the top level.
    EXPECT_EQ(Outline(cat_), "있던 폴더[먼저 뒤 C[c1]] A[a1 B[b1] a2] top");
    // The log names the script, never a text of the body or the digest.
    const std::string log = ReadLog();
    EXPECT_NE(log.find("POST /favorite_bulk_add.vkp"), std::string::npos) << log;
    // Neither the second entry's cipher texts nor the body's MD5 digest may appear in the log.
    for (const std::string& secret : {entries[1].name, entries[1].url, Md5Hex(BodyOf(entries))})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // Every item carries the one revision; the list's indexes are the answer's.
    for (const ListEntry& entry : List(cat_)) {
        // Since indexes rise, anything at or past the first answered index came from the bulk.
        if (entry.idx >= (*indexes)[0]) {
            EXPECT_EQ(entry.revision, before + 1);
            EXPECT_NE(std::find(indexes->begin(), indexes->end(), entry.idx), indexes->end());
        }
    }
}

// Even a plain GET of /version.dat carries the bulk offer header, and its bounds must match the
// service's.
TEST_P(BulkAdd, EveryAnswerOffersTheBulkWithItsBounds) {
    RawClient client(server_->port());
    client.Send("GET /version.dat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string answer = client.ReadAnswer();
    const auto offer = ParseBulkOffer(HeaderValue(answer, std::string(kBulkOfferHeader)));
    ASSERT_TRUE(offer.has_value()) << answer;
    EXPECT_EQ(offer->maxBytes, kServiceBulkOffer.maxBytes);
    EXPECT_EQ(offer->maxItems, kServiceBulkOffer.maxItems);
}

// Each refused bulk leaves the account exactly as it was: no item, no
// revision step.
TEST_P(BulkAdd, ARefusedBulkStoresNothing) {
    // A site, used below as a parent that cannot hold items.
    const std::int32_t site = NewSite(cat_, 0, "사이트");
    ASSERT_GT(site, 0);
    const std::string good = BodyOf({Folder("F"), Site("s", 1)});
    // A different body, whose digest the first case puts in the key instead of the sent body's.
    const std::string other = BodyOf({Folder("G")});
    std::vector<BulkAddEntry> tooDeep;
    // Each folder sits in the one before it (i = 0 at the top level), a chain 65 deep, past the
    // depth bound.
    for (std::size_t i = 0; i < 65; ++i)
        tooDeep.push_back(Folder("d", i));
    std::vector<BulkAddEntry> unreadable{Folder("F"), Site("s", 1)};
    unreadable[1].url = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";  // a cipher's shape, no cipher
    std::vector<BulkAddEntry> emptyName{Folder("F"), Site("s", 1)};
    emptyName[1].name.clear();
    struct Case {
        const char* what;
        std::string answer;
        int status;
    };
    // Every request is sent while this vector is built; the statuses are checked afterwards.
    const std::vector<Case> cases{
        {"a body whose digest the key does not cover", Post(good, 0, "POST", &other), 400},
        {"without the session", Post(good, 0, "POST", nullptr, false), 401},
        {"into another user's or no category", Post(good, cat_ + 1000), 404},
        {"into a site", Post(BodyOf({Folder("F", 0, site)})), 404},
        {"into a folder that is not stored", Post(BodyOf({Site("x", 0, site + 1000)})), 404},
        {"a folder past the depth bound", Post(BodyOf(tooDeep)), 409},
        {"an entry that does not decipher", Post(BodyOf(unreadable)), 400},
        {"an entry without a name", Post(BodyOf(emptyName)), 400},
        {"a parent that comes later", Post("F,#2,x\nF,0," + EncryptText("y") + "\n"), 400},
        {"a site as a parent", Post(BodyOf({Site("s"), Site("t", 1)})), 400},
        {"a line that is no entry", Post("X,0," + EncryptText("x") + "\n"), 400},
        {"no entry at all", Post(""), 400},
        {"a GET of the bulk", Post(good, 0, "GET"), 413},
        {"a body with another script",
         Raw("POST /" + BuildRequestUrl("", Op::FavoriteList, "hong", {Num(cat_)}), good), 405},
    };
    const std::string listBefore = RawList(cat_);
    const std::int64_t revisionBefore = AccountRevision();
    for (const Case& c : cases) {
        EXPECT_EQ(StatusOf(c.answer), c.status) << c.what << "\n" << c.answer;
        // rfind("OK", 0) looks only at position 0, so this checks that no body starts with "OK".
        EXPECT_EQ(testing::BodyOf(c.answer).rfind("OK", 0), std::string::npos) << c.what;
    }
    EXPECT_EQ(RawList(cat_), listBefore);
    EXPECT_EQ(AccountRevision(), revisionBefore);
}

// A body of most of the bound, its head and halves sent apart: the front
// waits for the whole body before the script sees any of it.
TEST_P(BulkAdd, ALargeBodyArrivingInPiecesIsStoredWhole) {
    // One folder and 3999 sites with long names: more than 512 KiB, yet under the offered byte
    // bound.
    std::vector<BulkAddEntry> entries{Folder("큰 폴더")};
    while (entries.size() < 4000)
        entries.push_back(
            Site("site-" + std::to_string(entries.size()) + "-" + std::string(60, 'x'), 1));
    const std::string body = BodyOf(entries);
    ASSERT_GT(body.size(), 512u * 1024);
    ASSERT_LT(body.size(), kServiceBulkOffer.maxBytes);
    RawClient client(server_->port());
    client.Send("POST " + BulkAddUrl("/", "hong", cat_, body) +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
                std::string(SessionCookies(HttpOptions{}, server_->BaseUrl()).View()) +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    // The pauses let the head and the two halves arrive as separate reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.Send(body.substr(0, body.size() / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After half the body, nothing may have come back yet.
    EXPECT_FALSE(client.AnythingArrived()) << "answered before the body was whole";
    client.Send(body.substr(body.size() / 2));
    const std::string answer = client.ReadAnswer(std::chrono::seconds(30));
    ASSERT_EQ(StatusOf(answer), 200) << answer.substr(0, 200);
    EXPECT_TRUE(ParseBulkAnswer(testing::BodyOf(answer), entries.size()).has_value());
    // The category was empty before, so its item count must equal the number of entries.
    EXPECT_EQ(List(cat_).size(), entries.size());
    // The connection serves its next request as any kept-alive one.
    client.Send("GET /version.dat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(client.ReadAnswer()), 200);
}

// The storage takes any text, not only the cipher texts the script lets
// through: each comes back byte for byte, in the entries' order, and an add
// after the bulk goes after it.
TEST_P(BulkAdd, TheStorageKeepsEveryTextOfABulkAsGiven) {
    // Quotes, backslashes, SQL fragments, escape-like text, control characters and an empty
    // string, all of which the storage must keep as given.
    const std::vector<std::string> texts{
        "",     "\"",           "\\",
        "\\\"", "{}",           "{a,b}",
        "NULL", "null",         " 앞뒤 빈칸 ",
        "a,b",  "\\N",          "'; DROP TABLE items; --",
        "$1",   "줄\n바꿈\t탭", std::string(300, '"'),
    };
    // BulkEntry goes straight to the store, past the script's decipher check.
    std::vector<BulkEntry> entries;
    BulkEntry folder;
    folder.folder = true;
    folder.texts.name = "{\"폴더\"}";
    entries.push_back(folder);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        BulkEntry site;
        site.parentEntry = 1;
        // Each site rotates through the texts by offset, so every field gets every text.
        site.texts = {"이름" + texts[i], texts[i], texts[(i + 1) % texts.size()],
                      texts[(i + 2) % texts.size()], texts[(i + 3) % texts.size()]};
        entries.push_back(site);
    }
    std::vector<std::int64_t> indexes;
    {
        // A second store is opened on the server's own storage; the scope closes it before the
        // server writes again.
        const StoreBackend beside = OpenStoreBackend(DbLocation(), 1, {});
        ASSERT_EQ(beside.store->AddBulk("hong", cat_, entries, indexes).code, StoreCode::Ok);
    }
    ASSERT_EQ(indexes.size(), entries.size());
    // An add into the bulk's folder after the bulk must sort after its sites.
    const std::int32_t after = NewSite(cat_, static_cast<std::int32_t>(indexes[0]), "나중");
    ASSERT_GT(after, 0);
    // Sorted by parent, then sortno: the top-level folder comes first, then its sites in bulk
    // order, then the later add last.
    const std::string sql =
        "SELECT idx, parent, name, url, keyword, login_id, login_pwd FROM items WHERE category = " +
        Num(cat_) + " ORDER BY parent, sortno";
    const auto rows = QueryRows(sql.c_str());
    ASSERT_EQ(rows.size(), entries.size() + 1);
    EXPECT_EQ(rows[0][0], Num(indexes[0]));
    EXPECT_EQ(rows[0][2], folder.texts.name);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const SiteTexts& t = entries[i].texts;
        EXPECT_EQ(rows[i], (std::vector<std::string>{Num(indexes[i]), Num(indexes[0]), t.name,
                                                     t.url, t.keyword, t.loginId, t.loginPwd}))
            << "entry " << i;
    }
    EXPECT_EQ(rows.back()[0], Num(after));
}

// A GET of the bulk URL without a body is answered 405.
TEST_P(BulkAdd, AGetWithoutABodyIsNoBulk) {
    const std::string url = BulkAddUrl("/", "hong", cat_, "");
    RawClient client(server_->port());
    client.Send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
                std::string(SessionCookies(HttpOptions{}, server_->BaseUrl()).View()) +
                "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(client.ReadAnswer()), 405);
}

// Tight bounds: 10 items per category, 14 per user, and bulks of at most 4096 bytes and 6 entries.
class BulkBounds : public BulkAdd {
protected:
    void Configure(FrontConfig& config) override {
        config.service.itemLimits = {.perCategory = 10, .perUser = 14};
        config.service.bulk = {4096, 6};
    }
};

TEST_P(BulkBounds, BulksPastTheBoundsAreRefusedWholeAndOneWithinThemIsStored) {
    std::vector<BulkAddEntry> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(Site("s" + std::to_string(i)));
    std::vector<BulkAddEntry> large{Folder("F"), Site("long", 1)};
    // A 3500-character URL, enciphered, pushes the body past 4096 bytes.
    large[1].url = EncryptText(std::string(3500, 'u'));
    ASSERT_GT(BodyOf(large).size(), 4096u);

    const std::string listBefore = RawList(cat_);
    const std::int64_t revisionBefore = AccountRevision();
    // Seven entries are one more than the 6 the bulk takes.
    EXPECT_EQ(StatusOf(Post(BodyOf(seven))), 413) << "more entries than the bulk takes";
    EXPECT_EQ(StatusOf(Post(BodyOf(large))), 413) << "more bytes than the bulk takes";
    EXPECT_EQ(RawList(cat_), listBefore);
    EXPECT_EQ(AccountRevision(), revisionBefore);

    // Six fit the category's ten; six more would pass it, and are refused
    // whole, though four of them would still have fitted one by one.
    const std::vector<BulkAddEntry> six(seven.begin(), seven.end() - 1);
    // 6 of the category's 10 items.
    ASSERT_EQ(StatusOf(Post(BodyOf(six))), 200);
    const std::string full = RawList(cat_);
    // 6 more would make 12, past 10, so the whole bulk is refused with 409 and nothing is added.
    const std::string refused = Post(BodyOf(six));
    EXPECT_EQ(StatusOf(refused), 409) << refused;
    EXPECT_EQ(testing::BodyOf(refused), "ERROR item limit reached");
    EXPECT_EQ(RawList(cat_), full);
    // The user's bound counts across categories: 6 here, 8 more are 14.
    const std::int32_t other = NewCategory("다른 목록");
    // The second category holds 6, which brings the user to 12 of 14.
    ASSERT_EQ(StatusOf(Post(BodyOf(six), other)), 200);
    // 3 more would make 15, past 14.
    EXPECT_EQ(StatusOf(Post(BodyOf({Site("a"), Site("b"), Site("c")}), other)), 409);
    // 2 more make exactly 14, which is still allowed.
    EXPECT_EQ(StatusOf(Post(BodyOf({Site("a"), Site("b")}), other)), 200);
}

// Each suite is instantiated once per backend from EveryBackend(), named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, BulkAdd, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, BulkBounds, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing

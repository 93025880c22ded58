#include "model/first_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/loaders.h"
#include "model/node_keys.h"
#include "model/site_list.h"
#include "scripted_service.h"
#include "sealed_text.h"
#include "service/cipher.h"
#include "service/session_state.h"
#include "tree_lines.h"

namespace fav {
namespace {

using testing::kRootLine;
using testing::TreeLines;

// A login's lists are read before the session has its user and key: the
// session here holds another user's, which must not be used.
class FirstListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Session();
        Session().CurrentUserId = "bob";
        Session().SessionCipherKey = DeriveSessionKey("bob");
    }
    void TearDown() override {
        SiteList().reset();
        Session() = saved_;
    }

    // An answer template with "{text}" sealed under `user`'s key.
    static std::string SealedFor(const std::string& user, const std::string& answer) {
        const std::string kept = Session().SessionCipherKey;
        Session().SessionCipherKey = DeriveSessionKey(user);
        std::string sealed = testing::Sealed(answer);
        Session().SessionCipherKey = kept;
        return sealed;
    }

    // Answers the category list and favorite_list by category from the
    // tables; records each request with the id it was sent for.
    ServiceClient Client() {
        ServiceClient client(
            std::string(testing::kScriptedBaseUrl), [this](const std::string& url) {
                const auto request = testing::DecodeRequestUrl(testing::kScriptedBaseUrl, url);
                if (!request)
                    return std::string();
                const std::size_t id = url.find("id=");
                {
                    // A likely category's list is asked from a thread of its own.
                    const std::lock_guard lock(recording);
                    ids.push_back(url.substr(id + 3, url.find('&', id) - id - 3));
                    requests.push_back(*request);
                }
                if (onRequest)
                    onRequest(*request);
                if (request->op == Op::GetCategoryList)
                    return categories;
                if (request->op == Op::FavoriteList) {
                    const auto found = favorites.find(request->values.at(0));
                    return found == favorites.end() ? std::string() : found->second;
                }
                return std::string("OK,1");  // a change: never expected here
            });
        if (oneConnection)
            client.SetOneConnectionQuery([this] { return *oneConnection; });
        return client;
    }

    std::vector<Op> Ops() const {
        std::vector<Op> ops;
        for (const auto& request : requests)
            ops.push_back(request.op);
        return ops;
    }

    std::string categories;
    std::map<std::string, std::string> favorites;
    std::function<void(const testing::ServiceRequest&)> onRequest;
    // What the transport tells of its connection: HTTP/2 (true), HTTP/1.1
    // (false), or nothing.
    std::optional<bool> oneConnection = true;
    std::vector<testing::ServiceRequest> requests;
    std::vector<std::string> ids;
    std::mutex recording;
    CancelToken cancel;

private:
    SessionState saved_;
};

const char* const kTwoCategories = "OK\n2\n7,{업무}\n8,{개인}";
const char* const kCategorySeven =
    "START\nFOLDER,5,0,{업무},Y\nFOLDER,6,5,{메일},N\n"
    "SITE,9,5,{네이버},{http://www.naver.com/},{검색},,\n"
    "SITE,10,6,{다음 메일},{https://mail.daum.net/},,{hong},{비밀}\n"
    "SITE,11,0,{구글},{https://google.com/},,,\nEND";

std::vector<std::string> TabLines(const CategoryList& list) {
    std::vector<std::string> lines;
    for (const CategoryTab& tab : list.tabs)
        lines.push_back(tab.key + " " + tab.caption);
    lines.push_back("selected " + list.selectedKey);
    return lines;
}

std::vector<std::string> SiteLines(const SiteInfos& sites) {
    std::vector<std::string> lines;
    for (const SiteInfos::Record& site : sites) {
        lines.push_back(std::to_string(site->idx) + "/" + std::to_string(site->folder_idx) + " " +
                        site->sitename + " " + site->url + " " + site->keyword + " " +
                        site->loginid + " " + site->loginpwd);
    }
    return lines;
}

TEST_F(FirstListsTest, ReadsTheFirstCategoryForTheLoginsIdUnderItsKey) {
    categories = SealedFor("alice", kTwoCategories);
    favorites["7"] = SealedFor("alice", kCategorySeven);
    const std::optional<FirstLists> lists =
        ReadFirstLists(Client().ForJob("alice", cancel), DeriveSessionKey("alice"));
    ASSERT_TRUE(lists);
    EXPECT_EQ(requests, (std::vector<testing::ServiceRequest>{{Op::GetCategoryList, {}, false},
                                                              {Op::FavoriteList, {"7"}, false}}));
    EXPECT_EQ(ids, (std::vector<std::string>{"alice", "alice"}));
    EXPECT_EQ(TabLines(lists->categories),
              (std::vector<std::string>{"cat7 업무", "cat8 개인", "selected cat7"}));
    EXPECT_EQ(lists->category, 7);
    EXPECT_EQ(TreeLines(lists->favorites.tree),
              (std::vector<std::string>{kRootLine, "fld5<root 업무 3+", "fld6<fld5 메일 4-",
                                        "site9<fld5 네이버 1-", "site10<fld6 다음 메일 2-",
                                        "site11<root 구글 1-"}));
    EXPECT_EQ(lists->categories.undecipherableNames, 0);
    EXPECT_EQ(lists->favorites.undecipherableTexts, 0);
    // Neither the session nor the shown sites are touched.
    EXPECT_EQ(SiteList(), nullptr);
    EXPECT_EQ(Session().SessionCipherKey, DeriveSessionKey("bob"));
}

// What the window shows from the lists read ahead is what its own load
// would have shown after the login.
TEST_F(FirstListsTest, EqualsTheLoadAfterTheLogin) {
    categories = SealedFor("alice", kTwoCategories);
    favorites["7"] = SealedFor("alice", kCategorySeven);
    std::optional<FirstLists> ahead =
        ReadFirstLists(Client().ForJob("alice", cancel), DeriveSessionKey("alice"));
    ASSERT_TRUE(ahead);

    Session().CurrentUserId = "alice";
    Session().SessionCipherKey = DeriveSessionKey("alice");
    const CategoryLoad load = LoadCategories(Client(), 0);
    const FavoriteList list =
        ReadAndAdoptFavorites(Client(), SelectedCategoryIdx(load.list.selectedKey), false);
    EXPECT_EQ(TabLines(ahead->categories), TabLines(load.list));
    EXPECT_EQ(ahead->category, SelectedCategoryIdx(load.list.selectedKey));
    EXPECT_EQ(TreeLines(ahead->favorites.tree), TreeLines(list.tree));
    ASSERT_TRUE(ahead->favorites.sites);
    ASSERT_TRUE(list.sites);
    EXPECT_EQ(SiteLines(*ahead->favorites.sites), SiteLines(*list.sites));
}

// Without both lists whole there is nothing to take, and nothing that
// changes stored data is ever asked for: a user without a category gets
// the default one from the window's own load, after the login.
TEST_F(FirstListsTest, NothingWithoutBothListsWhole) {
    struct Case {
        const char* name;
        const char* categories;
        const char* favorites;  // category 7's
        std::vector<Op> asked;
    };
    const std::vector<Op> listOnly{Op::GetCategoryList};
    const std::vector<Op> both{Op::GetCategoryList, Op::FavoriteList};
    const Case cases[] = {
        {"no connection", "", "", listOnly},
        {"a failed list", "ERROR", "", listOnly},
        {"no category yet", "OK\n0", "", listOnly},
        {"a count that is no number", "OK\nmany", "", listOnly},
        {"more promised than sent", "OK\n3\n7,{업무}", "", listOnly},
        {"the first category without its name", "OK\n1\n7", "", listOnly},
        {"the favourites not answered", kTwoCategories, "", both},
        {"the favourites cut off", kTwoCategories, "START\nFOLDER,5,0,{업무},Y", both},
        {"the favourites failed", kTwoCategories, "ERROR", both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        categories = SealedFor("alice", c.categories);
        favorites["7"] = SealedFor("alice", c.favorites);
        EXPECT_FALSE(ReadFirstLists(Client().ForJob("alice", cancel), DeriveSessionKey("alice")));
        EXPECT_EQ(Ops(), c.asked);
    }
}

// A login that failed cancels its lists' job: what it has not asked yet
// is never asked.
TEST_F(FirstListsTest, ACancelledJobAsksNothingMore) {
    categories = SealedFor("alice", kTwoCategories);
    favorites["7"] = SealedFor("alice", kCategorySeven);
    onRequest = [this](const testing::ServiceRequest& request) {
        if (request.op == Op::GetCategoryList)
            cancel.Cancel();
    };
    EXPECT_FALSE(ReadFirstLists(Client().ForJob("alice", cancel), DeriveSessionKey("alice")));
    EXPECT_EQ(Ops(), std::vector<Op>{Op::GetCategoryList});
}

// Lists that are never shown may be those of a login that failed: the
// sites' login ids and passwords go wiped. Shown ones stay as they are.
TEST_F(FirstListsTest, UnshownListsWipeTheirSitesSecrets) {
    categories = SealedFor("alice", kTwoCategories);
    favorites["7"] = SealedFor("alice", kCategorySeven);
    std::optional<FirstLists> lists =
        ReadFirstLists(Client().ForJob("alice", cancel), DeriveSessionKey("alice"));
    ASSERT_TRUE(lists && lists->favorites.sites);
    const SiteInfos::Record site = lists->favorites.sites->item("site10");
    ASSERT_TRUE(site);
    ASSERT_EQ(site->loginpwd, "비밀");

    lists.reset();
    EXPECT_EQ(site->loginid, "");
    EXPECT_EQ(site->loginpwd, "");
    EXPECT_EQ(site->sitename, "다음 메일");  // nothing secret
}

TEST_F(FirstListsTest, ShownListsKeepTheirSitesSecrets) {
    categories = SealedFor("alice", kTwoCategories);
    favorites["7"] = SealedFor("alice", kCategorySeven);
    std::optional<FirstLists> lists =
        ReadFirstLists(Client().ForJob("alice", cancel), DeriveSessionKey("alice"));
    ASSERT_TRUE(lists);
    AdoptSites(lists->favorites, false);
    lists.reset();
    ASSERT_NE(SiteList(), nullptr);
    EXPECT_EQ(SiteList()->item("site10")->loginid, "hong");
    EXPECT_EQ(SiteList()->item("site10")->loginpwd, "비밀");
}

// Replacing lists that were not shown wipes them as their going does.
TEST_F(FirstListsTest, ReplacedListsWipeTheirSitesSecrets) {
    categories = SealedFor("alice", kTwoCategories);
    favorites["7"] = SealedFor("alice", kCategorySeven);
    std::optional<FirstLists> lists =
        ReadFirstLists(Client().ForJob("alice", cancel), DeriveSessionKey("alice"));
    ASSERT_TRUE(lists && lists->favorites.sites);
    const SiteInfos::Record site = lists->favorites.sites->item("site10");
    *lists = FirstLists{};
    EXPECT_EQ(site->loginpwd, "");
    EXPECT_FALSE(lists->favorites.sites);
}

// The category this PC showed first last time is asked beside the category
// list, in the same round trip, where requests share one connection; its list is taken only when
// the category list then chooses that category, so a guess that misses (another PC reordered, a
// file from elsewhere, an older service that refuses it) costs a round trip and shows nothing
// wrong.
TEST_F(FirstListsTest, TheLikelyCategoryIsAskedBesideTheCategoryList) {
    struct Case {
        const char* name;
        std::optional<bool> oneConnection;  // the transport's HTTP/2, HTTP/1.1, or silence
        std::int32_t likely;
        const char* categories;
        std::vector<std::string> listsAsked;  // favorite_list's categories, in order
        bool read;
    };
    // Over HTTP/1.1 (or a transport that does not say) the guess would set
    // up a connection of its own: the list follows the category list.
    const Case cases[] = {
        {"the guess is chosen", true, 7, kTwoCategories, {"7"}, true},
        {"another is chosen", true, 8, kTwoCategories, {"8", "7"}, true},
        {"a category the service does not know", true, 9, kTwoCategories, {"9", "7"}, true},
        {"no category list", true, 7, "", {"7"}, false},
        {"HTTP/1.1, the guess would be chosen", false, 7, kTwoCategories, {"7"}, true},
        {"HTTP/1.1, another is chosen", false, 8, kTwoCategories, {"7"}, true},
        {"HTTP/1.1, no category list", false, 7, "", {}, false},
        {"a transport that does not say", std::nullopt, 7, kTwoCategories, {"7"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        oneConnection = c.oneConnection;
        const bool guessing = c.oneConnection.value_or(false);
        categories = SealedFor("alice", c.categories);
        favorites["7"] = SealedFor("alice", kCategorySeven);
        favorites["8"] =
            SealedFor("alice", "START\nSITE,20,0,{개인},{http://a.kr/},,{id},{pw}\nEND");
        favorites.erase("9");
        // Guessing, the category list is answered only once the guess was
        // asked: were they one after the other, the wait would run out.
        std::mutex mutex;
        std::condition_variable guessAsked;
        bool asked = false;
        bool beside = false;
        onRequest = [&](const testing::ServiceRequest& request) {
            std::unique_lock lock(mutex);
            if (request.op == Op::FavoriteList) {
                asked = true;
                guessAsked.notify_all();
            } else if (request.op == Op::GetCategoryList && guessing) {
                beside = guessAsked.wait_for(lock, std::chrono::seconds(5), [&] { return asked; });
            }
        };
        const std::optional<FirstLists> lists =
            ReadFirstLists(Client().ForJob("alice", cancel), DeriveSessionKey("alice"), c.likely);
        EXPECT_EQ(beside, guessing);
        std::vector<std::string> listsAsked;
        for (const testing::ServiceRequest& request : requests) {
            if (request.op == Op::FavoriteList)
                listsAsked.push_back(request.values.at(0));
        }
        EXPECT_EQ(listsAsked, c.listsAsked);
        if (!guessing) {
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.front().op, Op::GetCategoryList);  // nothing ahead of it
        }
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "alice"), static_cast<long>(ids.size()));
        ASSERT_EQ(lists.has_value(), c.read);
        if (!lists)
            continue;
        EXPECT_EQ(lists->category, 7);
        ASSERT_TRUE(lists->favorites.sites);
        EXPECT_EQ(SiteLines(*lists->favorites.sites),
                  (std::vector<std::string>{"9/5 네이버 http://www.naver.com/ 검색  ",
                                            "10/6 다음 메일 https://mail.daum.net/  hong 비밀",
                                            "11/0 구글 https://google.com/   "}));
    }
}

}  // namespace
}  // namespace fav

/*
 * Tests the category and favorite loaders against a scripted service instead of HTTP, checking
 * both what they return and which requests they send. LoadCategories gets list answers that report
 * zero, too many or unusable counts; it must create the default category at most once per call and
 * pick the selected tab from the asked id. ReadAndAdoptFavorites is checked for the tree it
 * builds, for whether it swaps the shared SiteList, and for getting the same result when the
 * answer arrives in pieces. The key parsers and ItemClickEffectFor are then checked against the
 * records a load leaves behind.
 */
#include "model/loaders.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "list_texts.h"
#include "model/item_click.h"
#include "model/node_keys.h"
#include "model/site_list.h"
#include "scripted_service.h"
#include "service/cipher.h"
#include "tree_lines.h"

namespace fav {
namespace {

using testing::kRootLine;
using testing::Sealed;
using testing::TreeLines;

using Request = testing::ServiceRequest;

// Answers the list requests in turn from a script and records them; the
// default category's own requests are answered apart and its name recorded.
class ScriptedService final {
public:
    // The script is moved into a deque so that each list request can take the next answer from the
    // front.
    explicit ScriptedService(std::vector<std::string> answers)
        : answers_(answers.begin(), answers.end()) {}

    ServiceClient Client() {
        // The handler captures this, so the ScriptedService must outlive every client it hands
        // out. The default category's existence check always answers NO EXIST and its add answers
        // OK,1. Neither of these goes into requests, so requests holds only the list requests, in
        // order. Once the script runs out, every later request gets an empty answer.
        return testing::ScriptedServiceClient([this](const Request& request) -> std::string {
            if (request.op == Op::CheckCategoryExist)
                return "NO EXIST";
            if (request.op == Op::AddCategory) {
                // The category name arrives encrypted under the session key; decrypting it lets
                // tests compare it with the plain default name.
                created.push_back(DecryptText(request.values.at(0)));
                return "OK,1";
            }
            requests.push_back(request);
            if (answers_.empty())
                return {};
            std::string answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
    }

    std::vector<Request> requests;
    std::vector<std::string> created;

private:
    std::deque<std::string> answers_;
};

// Collects the tab keys in the order the list holds them, so a test can compare the whole set of
// tabs in one line.
std::vector<std::string> TabKeys(const CategoryList& list) {
    std::vector<std::string> keys;
    for (const auto& tab : list.tabs)
        keys.push_back(tab.key);
    return keys;
}

class LoadCategoriesTest : public testing::FixedSessionKey {};

TEST_F(LoadCategoriesTest, ACountOfZeroCreatesTheDefaultCategoryAndAsksAgain) {
    // Zero categories makes the loader create the default category and ask again. The second
    // answer lists id 12, which becomes the tab key cat12 and, with nothing asked for, the
    // selected key.
    ScriptedService service({"OK\n0", Sealed("OK\n1\n12,{즐겨찾기}")});
    const CategoryLoad load = LoadCategories(service.Client(), 0);
    EXPECT_EQ(service.created, std::vector<std::string>{"즐겨찾기"});
    EXPECT_TRUE(load.createdDefault);
    EXPECT_EQ(service.requests, (std::vector<Request>{{Op::GetCategoryList, {}, false},
                                                      {Op::GetCategoryList, {}, false}}));
    ASSERT_EQ(load.list.tabs.size(), 1u);
    EXPECT_EQ(load.list.tabs[0].caption, "즐겨찾기");
    EXPECT_EQ(load.list.selectedKey, "cat12");
}

TEST_F(LoadCategoriesTest, CreatesTheDefaultOnlyOncePerCall) {
    // The second answer has no usable count, yet the loader neither creates again nor asks a third
    // time. The third answer stays unused, and the load ends with no tabs and nothing selected.
    ScriptedService service({"OK\n0", "OK\nnothing", "OK\n1\n1,x"});
    const CategoryLoad load = LoadCategories(service.Client(), 0);
    EXPECT_EQ(service.created.size(), 1u);
    EXPECT_EQ(service.requests.size(), 2u);
    EXPECT_TRUE(load.list.tabs.empty());
    EXPECT_EQ(load.list.selectedKey, "");
}

TEST_F(LoadCategoriesTest, AFailedListCreatesNothing) {
    // An empty answer, an error, an OK without a count, and an unknown user all count as failures.
    // Each leaves one request, no created category and no tabs, because creating only follows a
    // real count of zero.
    for (const char* answer : {"", "ERROR", "OK", "NO ID"}) {
        SCOPED_TRACE(answer);
        ScriptedService service({answer});
        const CategoryLoad load = LoadCategories(service.Client(), 0);
        EXPECT_TRUE(service.created.empty());
        EXPECT_FALSE(load.createdDefault);
        EXPECT_EQ(service.requests.size(), 1u);
        EXPECT_TRUE(load.list.tabs.empty());
    }
}

TEST_F(LoadCategoriesTest, SelectsTheAskedCategoryOrTheFirst) {
    const std::string answer = Sealed("OK\n3\n4,{업무}\n8,{개인}\n9,{쇼핑}");
    const struct {
        std::int32_t select;
        const char* selected;
    } cases[] = {{0, "cat4"}, {8, "cat8"}, {9, "cat9"}, {5, ""}, {-1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        ScriptedService service({answer});
        const CategoryLoad load = LoadCategories(service.Client(), c.select);
        EXPECT_EQ(TabKeys(load.list), (std::vector<std::string>{"cat4", "cat8", "cat9"}));
        EXPECT_EQ(load.list.selectedKey, c.selected);
    }
}

TEST_F(LoadCategoriesTest, ACountAboveTheLinesKeepsTheTabsAndSelectsNone) {
    // The count claims five categories but only two lines follow. The two tabs are kept and marked
    // Truncated, and even the present id 8 is left unselected.
    ScriptedService service({Sealed("OK\n5\n4,{업무}\n8,{개인}")});
    const CategoryLoad load = LoadCategories(service.Client(), 8);
    EXPECT_EQ(TabKeys(load.list), (std::vector<std::string>{"cat4", "cat8"}));
    EXPECT_EQ(load.list.selectedKey, "");
    EXPECT_EQ(load.list.status, CategoryListStatus::Truncated);
}

TEST_F(LoadCategoriesTest, ARequestThatCannotBeMadeIsNoList) {
    int asked = 0;
    // The fetch throws before any answer exists. LoadCategories must turn this into NoList after
    // one attempt, with no retry and no creating of the default category.
    const ServiceClient throwing("http://h/", [&](const std::string&) -> std::string {
        ++asked;
        throw std::runtime_error("user id cannot be encoded");
    });
    const CategoryLoad load = LoadCategories(throwing, 0);
    EXPECT_EQ(load.list.status, CategoryListStatus::NoList);
    EXPECT_EQ(asked, 1);
}

TEST(SelectedCategoryIdx, ReadsTheNumberBehindCat) {
    const struct {
        const char* key;
        std::int32_t idx;
    } cases[] = {{"cat12", 12}, {"cat07", 7}, {"cat", 0},   {"", 0},
                 {"ca", 0},     {"catx", 0},  {"cat-3", -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SelectedCategoryIdx(c.key), c.idx);
    }
}

TEST(IndexFromKey, ReadsTheNumberBehindEachPrefix) {
    const struct {
        const char* key;
        std::int32_t idx;
    } cases[] = {{"fld5", 5}, {"site9", 9}, {"cat3", 3},  {"root", 0},
                 {"site", 0}, {"", 0},      {"fld05", 5}, {"other7", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(IndexFromKey(c.key), c.idx);
    }
}

// Starts every test with a SiteList that a previous load left behind.
class ReadAndAdoptFavoritesTest : public testing::FixedSessionKey {
protected:
    // A SiteList with one record, site1, stands in place before each load. A test can tell whether
    // the load replaced the list by checking the pointer and looking for site1.
    void SetUp() override {
        FixedSessionKey::SetUp();
        previous = std::make_shared<SiteInfos>();
        previous->Add("site1")->sitename = "previous";
        SiteList() = previous;
    }
    void TearDown() override {
        SiteList().reset();
        FixedSessionKey::TearDown();
    }
    std::shared_ptr<SiteInfos> previous;
};

// Two folders, 5 expanded at the root and 6 closed under 5, and three sites. Site 10 alone carries
// a login id. Site 11 has parent 0 and so hangs from the root.
const char* const kCategoryAnswer =
    "START\nFOLDER,5,0,{업무},Y\nFOLDER,6,5,{메일},N\n"
    "SITE,9,5,{네이버},{http://www.naver.com/},{검색},,\n"
    "SITE,10,6,{다음 메일},{https://mail.daum.net/},,{hong},{비밀}\n"
    "SITE,11,0,{구글},{https://google.com/},,,\nEND";

TEST_F(ReadAndAdoptFavoritesTest, ReplacesSiteListAndDescribesTheTree) {
    ScriptedService service({Sealed(kCategoryAnswer)});
    const FavoriteList list = ReadAndAdoptFavorites(service.Client(), 12, false);
    // The category id travels as its decimal text, and the folders-only flag is false.
    EXPECT_EQ(service.requests, (std::vector<Request>{{Op::FavoriteList, {"12"}, false}}));
    // The expanded folder 5 shows as 3+ and the closed folder 6 as 4-. Site 10, having a login id,
    // gets image 2, and the other sites get image 1. Children keep the order of the answer.
    EXPECT_EQ(TreeLines(list.tree),
              (std::vector<std::string>{kRootLine, "fld5<root 업무 3+", "fld6<fld5 메일 4-",
                                        "site9<fld5 네이버 1-", "site10<fld6 다음 메일 2-",
                                        "site11<root 구글 1-"}));
    ASSERT_NE(SiteList(), nullptr);
    // The adopted SiteList is the same object the result holds. It has only the three sites of
    // this answer, and the numeric look-up item(1) gives site 9, the first site in the answer.
    EXPECT_EQ(SiteList(), list.sites);
    EXPECT_EQ(SiteList()->Count(), 3);
    EXPECT_EQ(SiteList()->item("site1"), nullptr);
    EXPECT_EQ(SiteList()->item("site10")->loginid, "hong");
    EXPECT_EQ(SiteList()->item(1)->url, "http://www.naver.com/");
}

TEST_F(ReadAndAdoptFavoritesTest, AnAnswerWithoutTheFrameShowsTheRootAndKeepsSiteList) {
    // An empty answer, an error, and a frame followed by a trailing newline all count as no frame
    // here. The tree shows only the root and the earlier SiteList stays.
    for (const char* answer : {"", "ERROR", "START\nEND\n"}) {
        SCOPED_TRACE(answer);
        ScriptedService service({answer});
        const FavoriteList list = ReadAndAdoptFavorites(service.Client(), 3, false);
        EXPECT_EQ(TreeLines(list.tree), std::vector<std::string>{kRootLine});
        EXPECT_EQ(SiteList(), previous);
    }
}

TEST_F(ReadAndAdoptFavoritesTest, AnEmptyCategoryEmptiesSiteList) {
    // A bare START and END frame with no trailing newline is a real empty category. It replaces
    // the earlier SiteList with a new one that has no records.
    ScriptedService service({"START\nEND"});
    ReadAndAdoptFavorites(service.Client(), 3, false);
    ASSERT_NE(SiteList(), nullptr);
    EXPECT_NE(SiteList(), previous);
    EXPECT_EQ(SiteList()->Count(), 0);
}

TEST_F(ReadAndAdoptFavoritesTest, FoldersOnlyAsksForFoldersAndLeavesSiteListAlone) {
    ScriptedService service({Sealed(kCategoryAnswer)});
    // A folders-only load sends the flag and builds only the two folders. It keeps the earlier
    // SiteList, which still has its one record.
    const FavoriteList list = ReadAndAdoptFavorites(service.Client(), 7, true);
    EXPECT_EQ(service.requests, (std::vector<Request>{{Op::FavoriteList, {"7"}, true}}));
    EXPECT_EQ(TreeLines(list.tree),
              (std::vector<std::string>{kRootLine, "fld5<root 업무 3+", "fld6<fld5 메일 4-"}));
    EXPECT_EQ(SiteList(), previous);
    EXPECT_EQ(SiteList()->Count(), 1);
}

TEST_F(ReadAndAdoptFavoritesTest, ItemClickOnTheLoadedNodes) {
    ScriptedService service({Sealed(kCategoryAnswer)});
    const FavoriteList list = ReadAndAdoptFavorites(service.Client(), 12, false);
    const struct {
        const char* key;
        bool updatesUrl;
        const char* url;
        GoButton button;
    } cases[] = {
        // No site: the address box empties and the button opens again.
        {"root", true, "", GoButton::Connect},
        {"fld5", true, "", GoButton::Connect},
        {"site9", true, "http://www.naver.com/", GoButton::Connect},
        {"site10", true, "https://mail.daum.net/", GoButton::Login},
        {"site99", true, "", GoButton::Connect},
        {"", false, "", GoButton::Unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const ItemClickEffect effect = ItemClickEffectFor(c.key, SiteList().get());
        EXPECT_EQ(effect.updatesUrl, c.updatesUrl);
        EXPECT_EQ(effect.url, c.url);
        EXPECT_EQ(effect.goButton, c.button);
    }
    // The node the main window clicks after the load.
    EXPECT_EQ(list.tree.nodes().front().key, kRootKey);
}

// A client whose fetch hands the answer over in pieces of `pieceBytes`, as a
// transfer does while it runs, and then ends as `outcome` says.
ServiceClient StreamingClient(std::string answer, std::size_t pieceBytes, StreamOutcome outcome,
                              std::vector<std::string>* urls) {
    // The plain fetch returns an empty answer, so only the streaming path can give a list. The
    // lambda copies the answer and the piece size and keeps the URL list by pointer. If the sink
    // refuses a piece, the fetch stops there as Broken; otherwise it ends with the given outcome.
    return ServiceClient(
        std::string(testing::kScriptedBaseUrl), [](const std::string&) { return std::string(); },
        [=](const std::string& url, const AnswerSink& sink) {
            urls->push_back(url);
            // substr clamps the last piece, so an answer of 23 bytes in pieces of 10 arrives as
            // 10, 10 and 3 bytes.
            for (std::size_t at = 0; at < answer.size(); at += pieceBytes) {
                if (!sink(std::string_view(answer).substr(at, pieceBytes)))
                    return StreamOutcome::Broken;
            }
            return outcome;
        });
}

TEST_F(ReadAndAdoptFavoritesTest, AListReadWhileItArrivesIsTheListOfTheWholeAnswer) {
    const std::string answer = Sealed(kCategoryAnswer);
    ScriptedService whole({answer});
    // A load from the whole answer at once gives the tree that every streamed load must match.
    const FavoriteList expected = ReadAndAdoptFavorites(whole.Client(), 12, false);
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{10}, answer.size()}) {
        SCOPED_TRACE(pieceBytes);
        // Restoring the earlier SiteList before each round shows that each streamed load adopts
        // its own list.
        SiteList() = previous;
        std::vector<std::string> urls;
        const FavoriteList list = ReadAndAdoptFavorites(
            StreamingClient(answer, pieceBytes, StreamOutcome::Complete, &urls), 12, false);
        ASSERT_EQ(urls.size(), 1u);
        // The streamed URL must decode to the same favorite-list request that the whole-answer
        // load sent.
        EXPECT_EQ(testing::DecodeRequestUrl(testing::kScriptedBaseUrl, urls[0]),
                  (Request{Op::FavoriteList, {"12"}, false}));
        EXPECT_EQ(TreeLines(list.tree), TreeLines(expected.tree));
        ASSERT_NE(SiteList(), nullptr);
        EXPECT_EQ(SiteList(), list.sites);
        EXPECT_EQ(SiteList()->item("site10")->loginid, "hong");
    }
}

TEST_F(ReadAndAdoptFavoritesTest, ATransferThatEndsWithoutItsWholeAnswerLoadsNothing) {
    // The pieces so far hold the whole list, frame and all, but the
    // transfer did not end well: its answer was "ERROR" or none.
    const std::string answer = Sealed(kCategoryAnswer);
    // Even with every byte delivered, a Broken or NoConnection ending leaves the result unframed.
    // The tree then shows only the root, and the earlier SiteList stays.
    for (const StreamOutcome outcome : {StreamOutcome::Broken, StreamOutcome::NoConnection}) {
        std::vector<std::string> urls;
        const FavoriteList list =
            ReadAndAdoptFavorites(StreamingClient(answer, 7, outcome, &urls), 12, false);
        EXPECT_FALSE(list.framed);
        EXPECT_EQ(TreeLines(list.tree), std::vector<std::string>{kRootLine});
        EXPECT_EQ(SiteList(), previous);
    }
}

TEST(ItemClickEffectFor, WithoutSiteListEveryKeyEmptiesTheAddressBox) {
    // Without any SiteList, a site key is treated like any other node: the address box is cleared
    // and the button shows Connect.
    const ItemClickEffect effect = ItemClickEffectFor("site9", nullptr);
    EXPECT_TRUE(effect.updatesUrl);
    EXPECT_EQ(effect.url, "");
    EXPECT_EQ(effect.goButton, GoButton::Connect);
}

TEST(ItemClickEffectFor, ALoginIdAloneMakesTheLoginButton) {
    SiteInfos sites;
    // No password is set, which shows that a login id alone is enough to choose the Login button.
    const auto record = sites.Add("site4");
    record->url = "http://a.kr/";
    record->loginid = "hong";
    EXPECT_EQ(ItemClickEffectFor("site4", &sites).goButton, GoButton::Login);
}

}  // namespace
}  // namespace fav

// The loaders with their default requests, against a scripted HTTP server on
// a loopback port.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "list_texts.h"
#include "model/loaders.h"
#include "model/site_list.h"
#include "service/http_get.h"
#include "stub_server.h"
#include "tree_lines.h"

namespace fav {
namespace {

using testing::Sealed;
using testing::StubAnswer;
using testing::StubServer;

// Adds a fixed current user on top of the fixed session key, so the id in every request target is
// known. TearDown undoes the steps in reverse order and also drops the SiteList a load adopted, so
// no test sees another test's records.
class LiveServiceTest : public testing::FixedSessionKey {
protected:
    void SetUp() override {
        FixedSessionKey::SetUp();
        savedUser_ = Session().CurrentUserId;
        Session().CurrentUserId = "hong";
    }
    void TearDown() override {
        Session().CurrentUserId = savedUser_;
        SiteList().reset();
        FixedSessionKey::TearDown();
    }
    // Rebinds the client to the stub server's base URL with the real HTTP fetch. Each test must
    // call it before loading, because the member starts with an empty base URL.
    void Use(const StubServer& server) { service_ = ServiceClient(server.baseUrl(), &HttpGet); }

    ServiceClient service_{"", &HttpGet};

private:
    std::string savedUser_;
};

TEST_F(LiveServiceTest, LoadsCategoriesCreatingTheDefaultOnce) {
    int lists = 0;
    // The first list answer reports zero categories, which makes the loader check for and add the
    // default category. The second answer, sealed under the fixed key, lists the category the add
    // created, so the loader stops after exactly four requests.
    StubServer server([&](const std::string& target) {
        if (target.starts_with("/get_category_list.vkp")) {
            return StubAnswer{200, ++lists == 1 ? "OK\n0" : Sealed("OK\n1\n3,{즐겨찾기}")};
        }
        if (target.starts_with("/check_category_exist.vkp"))
            return StubAnswer{200, "NO EXIST"};
        if (target.starts_with("/add_category.vkp"))
            return StubAnswer{200, "OK,3"};
        return StubAnswer{404, ""};
    });
    Use(server);

    const CategoryLoad load = LoadCategories(service_, 0);
    ASSERT_EQ(load.list.tabs.size(), 1u);
    EXPECT_EQ(load.list.tabs[0].key, "cat3");
    EXPECT_EQ(load.list.tabs[0].caption, "즐겨찾기");
    EXPECT_EQ(load.list.selectedKey, "cat3");

    const std::vector<std::string> targets = server.targets();
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_TRUE(targets[0].starts_with("/get_category_list.vkp?id=hong&key="));
    // The check carries the default name encrypted under the fixed session key. The test expects
    // EncryptText called here to give the same text the client sent.
    EXPECT_TRUE(targets[1].starts_with(
        "/check_category_exist.vkp?id=hong&category=" + EncryptText("즐겨찾기") + "&key="));
    EXPECT_TRUE(targets[2].starts_with("/add_category.vkp?"));
    EXPECT_TRUE(targets[3].starts_with("/get_category_list.vkp?"));
}

TEST_F(LiveServiceTest, LoadsACategoryWithKoreanNames) {
    StubServer server(testing::Always(
        Sealed("START\nFOLDER,2,0,{은행},Y\nSITE,3,2,{국민은행},{https://www.kbstar.com/},{은행},"
               "{hong},{비밀번호}\nEND")));
    Use(server);

    const FavoriteList list = ReadAndAdoptFavorites(service_, 7, false);
    // A folder sent with Y shows as expanded with image 3, and a site that carries a login id gets
    // image 2.
    EXPECT_EQ(testing::TreeLines(list.tree),
              (std::vector<std::string>{testing::kRootLine, "fld2<root 은행 3+",
                                        "site3<fld2 국민은행 2-"}));
    ASSERT_NE(SiteList(), nullptr);
    EXPECT_EQ(SiteList()->item("site3")->domain(), "www.kbstar.com");

    const std::vector<std::string> targets = server.targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(targets[0].starts_with("/favorite_list.vkp?id=hong&category=7&key="));
    EXPECT_FALSE(targets[0].ends_with("&onlyfolder=yes"));

    // Asking again with folders only appends the onlyfolder flag to the same request.
    ReadAndAdoptFavorites(service_, 7, true);
    EXPECT_TRUE(server.targets().back().ends_with("&onlyfolder=yes"));
}

}  // namespace
}  // namespace fav

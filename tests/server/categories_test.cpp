// Categories: the list format, the default category the client
// creates on an empty list, the free-name search, rename, remove, the limit.
#include <gtest/gtest.h>

#include "server_test_support.h"
#include "service/cipher.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"

namespace fav::server::testing {
namespace {

// Each test starts as the freshly registered user "hong" with no categories.
// INSTANTIATE_TEST_SUITE_P at the end runs it on every backend.
class Categories : public ServerTestOnBackend {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skipped test sends no requests at all, not even the registration.
        if (IsSkipped())
            return;
        RegisterAndLogin("hong");
    }
};

// A fresh account is at revision 0; the trailer follows the count's lines.
TEST_P(Categories, AnEmptyListIsOkAndZero) {
    // The answer is "OK", the count, one line per category, then the REV trailer; with a count of
    // 0 only the trailer follows.
    EXPECT_EQ(Call(Op::GetCategoryList, {}), "OK\n0\nREV,0,0,0,");
}

// LoadCategories: a count of 0 makes the client create "즐겨찾기" once and
// ask again.
TEST_P(Categories, TheDefaultCategoryOfAnEmptyList) {
    const std::vector<std::string> first = SplitAtLineFeeds(Call(Op::GetCategoryList, {}));
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(first[1], "0");
    const std::int32_t cat = AddCategoryNamed(Service(), "즐겨찾기");
    ASSERT_GT(cat, 0);
    const std::string again = Call(Op::GetCategoryList, {});
    // Each category line is its index and the encrypted name. After one add the trailer reads 1,1
    // and a CAT line per category follows it.
    EXPECT_EQ(again, "OK\n1\n" + Num(cat) + "," + EncryptText("즐겨찾기") + "\nREV,1,1,0,\nCAT," +
                         Num(cat) + ",1,1");
    EXPECT_EQ(CategoryNames(), std::vector<std::string>{"즐겨찾기"});
    // The new category's own list is framed by START and END and holds only its revision line.
    EXPECT_EQ(RawList(cat), "START\nREV,1\nEND");
}

TEST_P(Categories, ListFormatIsExact) {
    const std::int32_t a = NewCategory("일");
    const std::int32_t b = NewCategory("two");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    // Categories are listed in creation order; the CAT lines read 1,1 for the first made and 2,2
    // for the second.
    EXPECT_EQ(Call(Op::GetCategoryList, {}), "OK\n2\n" + Num(a) + "," + EncryptText("일") + "\n" +
                                                 Num(b) + "," + EncryptText("two") +
                                                 "\nREV,2,2,0,\nCAT," + Num(a) + ",1,1\nCAT," +
                                                 Num(b) + ",2,2");
}

TEST_P(Categories, AddAnswersOkCommaIndex) {
    const std::string answer = Call(Op::AddCategory, {EncryptText("업무")});
    // rfind at position 0 is a prefix test: the answer must begin "OK," followed by the new index.
    ASSERT_EQ(answer.rfind("OK,", 0), 0u) << answer;
    EXPECT_GT(IndexFromOkAnswer(answer), 0);
}

TEST_P(Categories, FreeNameSearch) {
    EXPECT_EQ(Call(Op::CheckCategoryExist, {EncryptText("업무")}), "NO EXIST");
    const std::int32_t first = AddCategoryNamed(Service(), "업무");
    EXPECT_EQ(Call(Op::CheckCategoryExist, {EncryptText("업무")}), "EXIST");
    const std::int32_t second = AddCategoryNamed(Service(), "업무");
    const std::int32_t third = AddCategoryNamed(Service(), "업무");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    ASSERT_GT(third, second);
    // AddCategoryNamed looks for a free name by adding a number, so the second add becomes "업무
    // (2)" and the third "업무 (3)".
    EXPECT_EQ(CategoryNames(), (std::vector<std::string>{"업무", "업무 (2)", "업무 (3)"}));
    // The server itself refuses a taken name.
    EXPECT_EQ(Call(Op::AddCategory, {EncryptText("업무")}), "EXIST");
}

TEST_P(Categories, Rename) {
    const std::int32_t a = NewCategory("a");
    const std::int32_t b = NewCategory("b");
    EXPECT_EQ(Call(Op::RenameCategory, {Num(a), EncryptText("가나다")}), "OK");
    EXPECT_EQ(CategoryNames(), (std::vector<std::string>{"가나다", "b"}));
    EXPECT_EQ(Call(Op::RenameCategory, {Num(a), EncryptText("가나다")}), "OK");  // unchanged
    EXPECT_FALSE(IsOkAnswer(Call(Op::RenameCategory, {Num(b), EncryptText("가나다")})));
    EXPECT_FALSE(IsOkAnswer(Call(Op::RenameCategory, {Num(b + 100), EncryptText("c")})));
    // Neither refusal changed any name.
    EXPECT_EQ(CategoryNames(), (std::vector<std::string>{"가나다", "b"}));
}

TEST_P(Categories, RemoveTakesItsItems) {
    const std::int32_t keep = NewCategory("keep");
    const std::int32_t drop = NewCategory("drop");
    const std::int32_t folder = NewFolder(drop, 0, "F");
    const std::int32_t site = NewSite(drop, folder, "s");
    ASSERT_GT(site, 0);
    ASSERT_GT(NewSite(keep, 0, "k"), 0);
    EXPECT_EQ(Call(Op::RemoveCategory, {Num(drop)}), "OK");
    EXPECT_EQ(CategoryIndices(), std::vector<std::int32_t>{keep});
    // The removed category's list no longer starts with START.
    EXPECT_NE(RawList(drop).rfind("START", 0), 0u);
    // Its items are gone, not just hidden.
    EXPECT_FALSE(IsOkAnswer(Call(Op::FavoriteRename, {Num(site), EncryptText("x")})));
    EXPECT_FALSE(IsOkAnswer(Call(Op::SetFolderOpen, {Num(folder)})));
    EXPECT_EQ(Outline(keep), "k");
    // Removing the same category a second time is refused.
    EXPECT_FALSE(IsOkAnswer(Call(Op::RemoveCategory, {Num(drop)})));

    // The query reads the items table directly, so it checks the stored rows rather than the
    // service's view of them.
    EXPECT_EQ(QueryRows("SELECT category, COUNT(*) FROM items GROUP BY category"),
              (std::vector<std::vector<std::string>>{{Num(keep), "1"}}));
}

TEST_P(Categories, AtMostTen) {
    std::vector<std::int32_t> made;
    // Ten adds succeed; the eleventh, whether sent raw or through AddCategoryNamed (which then
    // returns 0), is refused and leaves the list unchanged.
    for (int i = 1; i <= 10; ++i) {
        const std::string answer = Call(Op::AddCategory, {EncryptText("c" + std::to_string(i))});
        ASSERT_TRUE(IsOkAnswer(answer)) << i << ": " << answer;
        made.push_back(IndexFromOkAnswer(answer));
    }
    const std::string eleventh = Call(Op::AddCategory, {EncryptText("c11")});
    EXPECT_FALSE(IsOkAnswer(eleventh)) << eleventh;
    EXPECT_EQ(AddCategoryNamed(Service(), "c11"), 0);
    EXPECT_EQ(CategoryIndices(), made);
    // Removing one makes room for one.
    ASSERT_EQ(Call(Op::RemoveCategory, {Num(made[3])}), "OK");
    // The freed slot takes one more category, and its index is above every earlier one.
    EXPECT_GT(AddCategoryNamed(Service(), "c11"), made.back());
    EXPECT_EQ(CategoryIndices().size(), 10u);
    // Another user has a limit of their own.
    RegisterAndLogin("kim");
    EXPECT_GT(NewCategory("kim's"), 0);
}

TEST_P(Categories, IndicesAreNeverReused) {
    const std::int32_t a = NewCategory("a");
    ASSERT_EQ(Call(Op::RemoveCategory, {Num(a)}), "OK");
    EXPECT_GT(NewCategory("a"), a);
}

TEST_P(Categories, EachUserSeesOnlyTheirOwn) {
    const std::int32_t mine = NewCategory("mine");
    ASSERT_GT(mine, 0);
    RegisterAndLogin("kim");
    EXPECT_EQ(Call(Op::GetCategoryList, {}), "OK\n0\nREV,0,0,0,");
    // Same name, other user, other cipher key: no clash.
    EXPECT_EQ(Call(Op::CheckCategoryExist, {EncryptText("mine")}), "NO EXIST");
    // Indices grow across users too: kim's "mine" gets a larger index than hong's.
    EXPECT_GT(NewCategory("mine"), mine);
}

INSTANTIATE_TEST_SUITE_P(Backends, Categories, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing

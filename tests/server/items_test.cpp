// Folders and sites: add, edit, rename, remove with the subtree, open and
// close, the exact favorite_list format and the folder-only list.
#include <gtest/gtest.h>

#include <set>

#include "server_test_support.h"
#include "service/cipher.h"
#include "service/request_wrappers.h"

namespace fav::server::testing {
namespace {

// Each test runs once per backend; EveryBackend() and BackendName come into play at the
// instantiations at the end of the file. Each test starts logged in as "hong" with a fresh
// category in cat_.
class Items : public ServerTestOnBackend {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // When the base setup has skipped the test, returning here keeps registration and category
        // creation from running.
        if (IsSkipped())
            return;
        RegisterAndLogin("hong");
        cat_ = NewCategory("즐겨찾기");
        // An assertion failing in SetUp stops the test, so every test body can rely on cat_ being
        // positive.
        ASSERT_GT(cat_, 0);
    }
    std::int32_t cat_ = 0;
};

TEST_P(Items, AnEmptyCategoryListsStartAndEnd) {
    // An empty category lists only its frame. REV,1 is the category's creation, which was the
    // account's first change.
    EXPECT_EQ(RawList(cat_), "START\nREV,1\nEND");
}

TEST_P(Items, ExactListFormat) {
    // In the expected FOLDER line, Y marks the folder as expanded, which is how new folders start.
    const std::int32_t folder = NewFolder(cat_, 0, "폴더");
    const SiteCipherTexts texts{EncryptText("사이트"), EncryptText("https://example.kr/"),
                                EncryptText("예제"), EncryptText("hong"), EncryptText("pw 1")};
    // The SITE line carries the five cipher texts in SiteCipherTexts order (name, url, keyword,
    // loginId, loginPwd), followed by the item's own revision.
    const std::int32_t site = AddSite(Service(), cat_, folder, texts);
    // This site has only a name and a url, so its last three texts show as the empty fields ",,,,"
    // before its revision 4.
    const std::int32_t bare =
        AddSite(Service(), cat_, 0, {EncryptText("bare"), EncryptText("u"), "", "", ""});
    // Each add answers a fresh, larger index, and a non-positive value means the add failed.
    ASSERT_GT(folder, 0);
    ASSERT_GT(site, folder);
    ASSERT_GT(bare, site);
    // Revisions: the category's creation was the account's first change,
    // then one for each add.
    EXPECT_EQ(RawList(cat_),
              "START\n"
              "REV,4\n"
              "FOLDER," +
                  Num(folder) + ",0," + EncryptText("폴더") +
                  ",Y,2\n"
                  "SITE," +
                  Num(site) + "," + Num(folder) + "," + texts.name + "," + texts.url + "," +
                  texts.keyword + "," + texts.loginId + "," + texts.loginPwd +
                  ",3\n"
                  "SITE," +
                  Num(bare) + ",0," + EncryptText("bare") + "," + EncryptText("u") +
                  ",,,,4\n"
                  "END");
    // The folder-only list drops both SITE lines but keeps the category's REV,4, which the last
    // site set.
    EXPECT_EQ(RawList(cat_, true),
              "START\nREV,4\nFOLDER," + Num(folder) + ",0," + EncryptText("폴더") + ",Y,2\nEND");
}

TEST_P(Items, AddAnswersOkCommaIndexAndFoldersAndSitesShareOneIndexSpace) {
    std::set<std::int32_t> seen;
    // Five rounds add five folders and five sites at the root. Every answered index must be new to
    // the set, so folders and sites never share one.
    for (int i = 0; i < 5; ++i) {
        const std::string folder =
            Call(Op::FavoriteFolderAdd, {Num(cat_), "0", EncryptText("f" + std::to_string(i))});
        const std::string site =
            Call(Op::FavoriteSiteAdd, {Num(cat_), "0", EncryptText("s"), "", "", "", ""});
        // rfind with position 0 tests for the prefix only: the answer must start with "OK,".
        ASSERT_EQ(folder.rfind("OK,", 0), 0u) << folder;
        ASSERT_EQ(site.rfind("OK,", 0), 0u) << site;
        EXPECT_TRUE(seen.insert(IndexFromOkAnswer(folder)).second);
        EXPECT_TRUE(seen.insert(IndexFromOkAnswer(site)).second);
    }
    // Across categories too.
    const std::int32_t other = NewCategory("other");
    // A site in another category must also get an index unused in cat_.
    EXPECT_TRUE(seen.insert(NewSite(other, 0, "x")).second);
    // The site in the other category does not count here, which leaves the ten root items of cat_.
    EXPECT_EQ(List(cat_).size(), 10u);
}

TEST_P(Items, FolderFreeNameSearchIsPerParent) {
    const std::int32_t top = NewFolder(cat_, 0, "새 폴더");
    std::string name = "새 폴더";
    // AddFolderNamed rewrites name to the name actually used. A second "새 폴더" at the root becomes
    // "새 폴더 (2)".
    const std::int32_t second = AddFolderNamed(Service(), cat_, 0, name);
    EXPECT_EQ(name, "새 폴더 (2)");
    name = "새 폴더";
    // Under top no folder has that name yet, because the free-name search looks only among the
    // parent's children.
    const std::int32_t inside = AddFolderNamed(Service(), cat_, top, name);
    EXPECT_EQ(name, "새 폴더");
    ASSERT_GT(second, 0);
    ASSERT_GT(inside, 0);
    // The arguments are category, parent and cipher name. The answer is "EXIST" or "NO EXIST",
    // depending on whether that parent already holds a folder of that name.
    EXPECT_EQ(Call(Op::FavoriteCheckExist, {Num(cat_), "0", EncryptText("새 폴더 (2)")}), "EXIST");
    EXPECT_EQ(Call(Op::FavoriteCheckExist, {Num(cat_), Num(top), EncryptText("새 폴더 (2)")}),
              "NO EXIST");
    // Sites are not folders.
    NewSite(cat_, 0, "site name");
    EXPECT_EQ(Call(Op::FavoriteCheckExist, {Num(cat_), "0", EncryptText("site name")}), "NO EXIST");
    // Outline writes a folder as name[children] and separates siblings by blanks, which shows the
    // inner "새 폴더" under top.
    EXPECT_EQ(Outline(cat_), "새 폴더[새 폴더[]] 새 폴더 (2)[] site name");
}

TEST_P(Items, AddIntoAFolderOfAnotherCategoryOrASiteIsRefused) {
    const std::int32_t other = NewCategory("other");
    const std::int32_t foreignFolder = NewFolder(other, 0, "F");
    const std::int32_t site = NewSite(cat_, 0, "s");
    EXPECT_FALSE(
        IsOkAnswer(Call(Op::FavoriteFolderAdd, {Num(cat_), Num(foreignFolder), EncryptText("x")})));
    EXPECT_FALSE(IsOkAnswer(
        Call(Op::FavoriteSiteAdd, {Num(cat_), Num(site), EncryptText("x"), "", "", "", ""})));
    // 99999 is an index none of this test's items has, so a missing parent is refused as well.
    EXPECT_FALSE(IsOkAnswer(
        Call(Op::FavoriteSiteAdd, {Num(cat_), "99999", EncryptText("x"), "", "", "", ""})));
    // The three refusals leave both categories untouched.
    EXPECT_EQ(Outline(cat_), "s");
    EXPECT_EQ(Outline(other), "F[]");
}

TEST_P(Items, EditSiteKeepsItsPlace) {
    const std::int32_t a = NewSite(cat_, 0, "a");
    const std::int32_t b = NewSite(cat_, 0, "b");
    NewSite(cat_, 0, "c");
    const SiteCipherTexts texts{EncryptText("비"), EncryptText("https://b.kr/"), EncryptText("k"),
                                EncryptText("id"), EncryptText("암호")};
    // The edit rewrites all five texts of b but keeps it between a and c.
    EXPECT_TRUE(EditSite(Service(), b, cat_, 0, texts));
    EXPECT_EQ(Outline(cat_), "a 비 c");
    const std::vector<ListEntry> list = List(cat_);
    ASSERT_EQ(list.size(), 3u);
    // list[1] is b, whose stored ciphers must be exactly the ones sent.
    EXPECT_EQ(list[1].ciphers, (std::vector<std::string>{texts.name, texts.url, texts.keyword,
                                                         texts.loginId, texts.loginPwd}));
    EXPECT_EQ(DecryptText(list[1].ciphers[4]), "암호");
    // Not a folder, not another user's site.
    const std::int32_t folder = NewFolder(cat_, 0, "F");
    // A folder's index is refused by the site editor.
    EXPECT_FALSE(EditSite(Service(), folder, cat_, 0, texts));
    // a + 1000 is an index none of this test's items has.
    EXPECT_FALSE(EditSite(Service(), a + 1000, cat_, 0, texts));
}

TEST_P(Items, EditSiteIntoAnotherFolderOrCategory) {
    const std::int32_t folder = NewFolder(cat_, 0, "F");
    NewSite(cat_, folder, "inside");
    const std::int32_t s = NewSite(cat_, 0, "s");
    NewSite(cat_, 0, "t");
    // Moving s into F appends it after F's existing child "inside".
    ASSERT_TRUE(
        EditSite(Service(), s, cat_, folder, {EncryptText("s"), EncryptText("u"), "", "", ""}));
    EXPECT_EQ(Outline(cat_), "F[inside s] t");
    const std::int32_t other = NewCategory("other");
    NewSite(other, 0, "o");
    // Moving s into another category places it after that category's existing site "o".
    ASSERT_TRUE(
        EditSite(Service(), s, other, 0, {EncryptText("s2"), EncryptText("u"), "", "", ""}));
    EXPECT_EQ(Outline(cat_), "F[inside] t");
    EXPECT_EQ(Outline(other), "o s2");
    // The parent must be a folder of the category named.
    EXPECT_FALSE(EditSite(Service(), s, other, folder, {EncryptText("s3"), "", "", "", ""}));
    EXPECT_EQ(Outline(other), "o s2");
}

TEST_P(Items, RenameFolderAndSite) {
    const std::int32_t folder = NewFolder(cat_, 0, "old folder");
    const std::int32_t site = NewSite(cat_, folder, "old site");
    EXPECT_EQ(Call(Op::FavoriteRename, {Num(folder), EncryptText("새 이름")}), "OK");
    EXPECT_EQ(Call(Op::FavoriteRename, {Num(site), EncryptText("사이트 이름")}), "OK");
    EXPECT_EQ(Outline(cat_), "새 이름[사이트 이름]");
    // The url and the rest stay.
    EXPECT_EQ(DecryptText(List(cat_)[1].ciphers[1]), "https://example.com/");
    // Index 0 stands for the root, which cannot be renamed.
    EXPECT_FALSE(IsOkAnswer(Call(Op::FavoriteRename, {"0", EncryptText("root")})));
    EXPECT_FALSE(IsOkAnswer(Call(Op::FavoriteRename, {Num(site + 100), EncryptText("x")})));
}

// The tree built below is A[B[C[deep]] inA] top D[inD]. Removing A must take B, C, deep and inA,
// and leave top and D with its site.
TEST_P(Items, RemoveAFolderRemovesItsSubtree) {
    const std::int32_t a = NewFolder(cat_, 0, "A");
    const std::int32_t b = NewFolder(cat_, a, "B");
    const std::int32_t c = NewFolder(cat_, b, "C");
    const std::int32_t deep = NewSite(cat_, c, "deep");
    const std::int32_t inA = NewSite(cat_, a, "inA");
    NewSite(cat_, 0, "top");
    const std::int32_t d = NewFolder(cat_, 0, "D");
    NewSite(cat_, d, "inD");
    EXPECT_EQ(Outline(cat_), "A[B[C[deep]] inA] top D[inD]");
    EXPECT_EQ(Call(Op::FavoriteRemove, {Num(cat_), Num(a)}), "OK");
    EXPECT_EQ(Outline(cat_), "top D[inD]");
    for (const std::int32_t gone : {a, b, c, deep, inA}) {
        // Each removed index is now refused by rename, so none of them remains as an item.
        EXPECT_FALSE(IsOkAnswer(Call(Op::FavoriteRename, {Num(gone), EncryptText("x")}))) << gone;
    }
    // Removing an index that is already gone is refused, not answered OK.
    EXPECT_FALSE(IsOkAnswer(Call(Op::FavoriteRemove, {Num(cat_), Num(a)})));
}

TEST_P(Items, RemoveASite) {
    NewSite(cat_, 0, "a");
    const std::int32_t b = NewSite(cat_, 0, "b");
    NewSite(cat_, 0, "c");
    EXPECT_EQ(Call(Op::FavoriteRemove, {Num(cat_), Num(b)}), "OK");
    EXPECT_EQ(Outline(cat_), "a c");
    // The category must be the item's.
    const std::int32_t other = NewCategory("other");
    // List(cat_)[0] is a. Naming the wrong category refuses the removal, and a stays.
    EXPECT_FALSE(IsOkAnswer(Call(Op::FavoriteRemove, {Num(other), Num(List(cat_)[0].idx)})));
    EXPECT_EQ(Outline(cat_), "a c");
}

TEST_P(Items, OpenAndCloseState) {
    const std::int32_t folder = NewFolder(cat_, 0, "F");
    const std::int32_t site = NewSite(cat_, folder, "s");
    EXPECT_TRUE(List(cat_)[0].expanded);  // new folders show expanded
    EXPECT_EQ(Call(Op::SetFolderClose, {Num(folder)}), "OK");
    EXPECT_FALSE(List(cat_)[0].expanded);
    // The raw FOLDER line of a closed folder shows N where an open one shows Y.
    EXPECT_NE(RawList(cat_).find(",N,"), std::string::npos);
    EXPECT_FALSE(List(cat_, true)[0].expanded);
    // Closing a folder that is already closed still answers OK.
    EXPECT_EQ(Call(Op::SetFolderClose, {Num(folder)}), "OK");
    EXPECT_EQ(Call(Op::SetFolderOpen, {Num(folder)}), "OK");
    EXPECT_TRUE(List(cat_)[0].expanded);
    // Only folders can be opened or closed: a site's index is refused, as is the root 0 below.
    EXPECT_FALSE(IsOkAnswer(Call(Op::SetFolderOpen, {Num(site)})));
    EXPECT_FALSE(IsOkAnswer(Call(Op::SetFolderClose, {"0"})));
}

TEST_P(Items, FolderOnlyListKeepsTheTree) {
    const std::int32_t a = NewFolder(cat_, 0, "A");
    NewSite(cat_, 0, "s1");
    NewSite(cat_, a, "s2");
    const std::int32_t b = NewFolder(cat_, a, "B");
    NewSite(cat_, b, "s3");
    NewFolder(cat_, 0, "C");
    EXPECT_EQ(Outline(cat_), "A[s2 B[s3]] s1 C[]");
    // The folder-only list drops s1, s2 and s3 but keeps B nested inside A.
    EXPECT_EQ(Outline(cat_, true), "A[B[]] C[]");
    for (const ListEntry& entry : List(cat_, true))
        EXPECT_TRUE(entry.folder);
}

TEST_P(Items, KoreanNamesRoundTrip) {
    const std::int32_t folder = NewFolder(cat_, 0, "한글 폴더 ㄱㄴㄷ");
    const SiteCipherTexts texts{EncryptText("다음 카페"), EncryptText("https://cafe.daum.net/한글"),
                                EncryptText("카페, 커뮤니티"), EncryptText("아이디"),
                                EncryptText("비밀 번호!")};
    // The keyword "카페, 커뮤니티" holds a comma. The round trip below shows it comes back whole from
    // the comma-separated list.
    ASSERT_GT(AddSite(Service(), cat_, folder, texts), 0);
    const std::vector<ListEntry> list = List(cat_);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(DecryptText(list[0].ciphers[0]), "한글 폴더 ㄱㄴㄷ");
    const std::vector<std::string> expected{"다음 카페", "https://cafe.daum.net/한글",
                                            "카페, 커뮤니티", "아이디", "비밀 번호!"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(DecryptText(list[1].ciphers[i]), expected[i]);
}

TEST_P(Items, LongAddressesAndTheLongestBrowserTitlesAreStored) {
    // Browsers keep addresses of many kilobytes and titles of 4 096
    // characters; an import must not lose them.
    std::string korean;
    // "가" takes three bytes in UTF-8, so the loop stops at 12 288 bytes, which is 4 096
    // characters.
    while (korean.size() < 4096 * 3)
        korean += "가";
    const std::vector<std::pair<std::string, std::string>> sites = {
        {"8 KiB address", "https://example.com/?q=" + std::string(8192 - 23, 'x')},
        {"16 KiB address", "https://example.com/" + std::string(16384 - 20, 'y')},
        {korean, "https://example.com/title"},
        {std::string(4096, 'T'), "https://example.com/" + std::string(12000, 'z')},
    };
    for (const auto& [name, url] : sites)
        ASSERT_GT(NewSite(cat_, 0, name, url), 0) << name.substr(0, 20);
    const std::vector<ListEntry> list = List(cat_);
    // All the sites sit at the root, so the list order matches the order of adding them.
    ASSERT_EQ(list.size(), sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
        EXPECT_EQ(DecryptText(list[i].ciphers[0]), sites[i].first);
        EXPECT_EQ(DecryptText(list[i].ciphers[1]), sites[i].second);
    }
}

// Small limits, to reach them.
class ItemLimit : public Items {
protected:
    void Configure(FrontConfig& config) override {
        // The limits allow at most 4 items in a category and 6 for the user. Folders count as
        // items too.
        config.service.itemLimits = {.perCategory = 4, .perUser = 6};
    }
};

TEST_P(ItemLimit, AddsPastTheLimitsAreRefusedAndRemovalsMakeRoomAgain) {
    const std::int32_t folder = NewFolder(cat_, 0, "폴더");
    ASSERT_GT(folder, 0);
    // The folder plus three sites makes four, which fills cat_.
    for (int i = 0; i < 3; ++i)
        ASSERT_GT(NewSite(cat_, folder, "사이트 " + std::to_string(i)), 0);
    // Four in this category: a fifth site or folder is refused.
    const std::string refused = Call(Op::FavoriteSiteAdd, {Num(cat_), "0", EncryptText("넘침"),
                                                           EncryptText("https://a/"), "", "", ""});
    // A refusal is an answer starting with "ERROR".
    EXPECT_EQ(refused.rfind("ERROR", 0), 0u) << refused;
    EXPECT_EQ(Call(Op::FavoriteFolderAdd, {Num(cat_), "0", EncryptText("넘침")}).rfind("ERROR", 0),
              0u);
    EXPECT_EQ(List(cat_).size(), 4u);
    // Another category takes two more, then the user's limit holds.
    const std::int32_t other = NewCategory("다른 목록");
    ASSERT_GT(other, 0);
    // These bring the user to six items: four in cat_ and two in other. The third site in other is
    // then refused by the user limit, although other holds only two.
    ASSERT_GT(NewSite(other, 0, "하나"), 0);
    ASSERT_GT(NewSite(other, 0, "둘"), 0);
    EXPECT_EQ(Call(Op::FavoriteSiteAdd,
                   {Num(other), "0", EncryptText("셋"), EncryptText("https://a/"), "", "", ""})
                  .rfind("ERROR", 0),
              0u);
    // Removing the folder (and its three sites) makes room at once.
    EXPECT_EQ(Call(Op::FavoriteRemove, {Num(cat_), Num(folder)}), "OK");
    // Removing the folder took four items, so both other and cat_ have room again.
    EXPECT_GT(NewSite(other, 0, "셋"), 0);
    EXPECT_GT(NewSite(cat_, 0, "다시"), 0);
}

// The site editor may file a site under another category: there it counts
// as an add would, so a full category takes no more that way either.
TEST_P(ItemLimit, AnEditIntoAFullCategoryIsRefused) {
    // These four sites fill cat_ to its limit.
    for (int i = 0; i < 4; ++i)
        ASSERT_GT(NewSite(cat_, 0, "가득 " + std::to_string(i)), 0);
    const std::int32_t other = NewCategory("다른 목록");
    const std::int32_t site = NewSite(other, 0, "옮길 사이트");
    ASSERT_GT(site, 0);
    // The edit would move the site from other into the full cat_, so it is refused and both counts
    // stay as they were.
    const std::string refused =
        Call(Op::FavoriteSiteEdit, {Num(site), Num(cat_), "0", EncryptText("옮길 사이트"),
                                    EncryptText("https://example.com/"), "", "", ""});
    EXPECT_EQ(refused.rfind("ERROR", 0), 0u) << refused;
    EXPECT_EQ(List(cat_).size(), 4u);
    EXPECT_EQ(List(other).size(), 1u);
    // Within its own category the edit goes on as before.
    EXPECT_EQ(Call(Op::FavoriteSiteEdit, {Num(site), Num(other), "0", EncryptText("새 이름"),
                                          EncryptText("https://example.com/"), "", "", ""}),
              "OK");
}

// Bounds in bytes, small enough to reach: a category's list and a user's
// texts together.
class ByteLimit : public Items {
protected:
    void Configure(FrontConfig& config) override {
        // With item counts of 1000 only the byte bounds are reached: 6 000 per category and 9 000
        // per user.
        config.service.itemLimits = {
            .perCategory = 1000, .perUser = 1000, .bytesPerCategory = 6000, .bytesPerUser = 9000};
    }
    // A site whose address enciphers to about 1 KB.
    std::int32_t KiloSite(std::int32_t cat, const std::string& name) {
        return NewSite(cat, 0, name, "https://example.com/" + std::string(700, 'k'));
    }
};

TEST_P(ByteLimit, AddsEditsAndRenamesPastTheBytesAreRefused) {
    int stored = 0;
    // Sites are added until one is refused with a non-positive index, and stored counts those that
    // were accepted.
    while (KiloSite(cat_, "사이트 " + std::to_string(stored)) > 0)
        ++stored;
    // About 1.1 KB a site with its names and numbers: five fit in 6 000 bytes.
    EXPECT_EQ(stored, 5);
    const std::vector<ListEntry> list = List(cat_);
    ASSERT_EQ(list.size(), 5u);
    // The category's raw list must not exceed its 6 000-byte bound.
    EXPECT_LE(RawList(cat_).size(), 6000u);
    // A small folder still fits; a site grown by an edit or a long name not.
    EXPECT_GT(NewFolder(cat_, 0, "폴더"), 0);
    // Lengthening list[0]'s url to 2 000 characters would pass the bound, so the edit is refused.
    const std::string grown =
        Call(Op::FavoriteSiteEdit,
             {Num(list[0].idx), Num(cat_), "0", EncryptText("사이트 0"),
              EncryptText("https://example.com/" + std::string(2000, 'g')), "", "", ""});
    EXPECT_EQ(grown.rfind("ERROR", 0), 0u) << grown;
    // A 1 500-character name would likewise pass the bound, so the rename is refused.
    const std::string renamed =
        Call(Op::FavoriteRename, {Num(list[1].idx), EncryptText(std::string(1500, 'r'))});
    EXPECT_EQ(renamed.rfind("ERROR", 0), 0u) << renamed;
    // Shorter texts are always taken.
    EXPECT_EQ(Call(Op::FavoriteRename, {Num(list[1].idx), EncryptText("짧게")}), "OK");
    // The user's bound: another category takes what is left of 9 000 bytes.
    const std::int32_t other = NewCategory("다른 목록");
    // cat_ already holds five sites and a folder of the user's 9 000 bytes, so other takes only a
    // few sites before the user bound refuses.
    int more = 0;
    while (KiloSite(other, "더 " + std::to_string(more)) > 0)
        ++more;
    EXPECT_GE(more, 1);
    EXPECT_LE(more, 3);
    // A removal gives the bytes back.
    EXPECT_EQ(Call(Op::FavoriteRemove, {Num(cat_), Num(list[2].idx)}), "OK");
    // Removing list[2] frees its bytes, which lets one more site into other.
    EXPECT_GT(KiloSite(other, "다시"), 0);
}

// What renames add counts at once, not only at the next full count: a
// category grown by renames refuses the add that would pass its bound.
TEST_P(ByteLimit, RenamesCountAtOnceAgainstTheBytes) {
    std::vector<std::int32_t> sites;
    // Four sites of about 1.1 KB each stay under the 6 000-byte bound.
    for (int i = 0; i < 4; ++i)
        sites.push_back(KiloSite(cat_, "사이트 " + std::to_string(i)));
    ASSERT_GT(sites.back(), 0);
    // Each rename lengthens a site's name to 300 characters, and the byte count grows with it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Call(Op::FavoriteRename, {Num(sites[i]), EncryptText(std::string(300, 'r'))}),
                  "OK");
    }
    const std::string refused =
        Call(Op::FavoriteSiteAdd,
             {Num(cat_), "0", EncryptText("하나 더"),
              EncryptText("https://example.com/" + std::string(700, 'k')), "", "", ""});
    // The add is refused only because the renamed bytes already count.
    EXPECT_EQ(refused.rfind("ERROR", 0), 0u) << refused;
    // After the refusal the raw list is still within the bound.
    EXPECT_LE(RawList(cat_).size(), 6000u);
}

// Each fixture runs once per backend in EveryBackend(), with BackendName naming the instances.
INSTANTIATE_TEST_SUITE_P(Backends, Items, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, ItemLimit, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, ByteLimit, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing

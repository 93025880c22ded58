/*
 * Tests how ParseFavoriteList turns an answer framed exactly as "START\n…\nEND" into a tree of
 * folder and site nodes plus site records, and how FavoriteTree keeps nodes by key and depth. Each
 * case seals its texts with the fixture's key and compares the resulting tree, printed one node
 * per line by TreeLines, and the records, printed by SiteLines. Across the tests this pins down
 * how lines are placed, which lines are refused and counted, how failed texts are handled, and
 * that FavoriteListWriter's output reads back unchanged. It also checks that a chain of folders
 * deeper than FavoriteTree::kMaxFolderDepth is moved up rather than dropped.
 */
#include "model/favorite_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "list_texts.h"
#include "tree_lines.h"

namespace fav {
namespace {

using testing::ForeignCipherText;
using testing::kRootLine;
using testing::Sealed;
using testing::TreeLines;

// "site9 in 5: 네이버 http://naver.com/ kw id pw" for each record, in order.
std::vector<std::string> SiteLines(const SiteInfos& sites) {
    std::vector<std::string> lines;
    for (const auto& s : sites) {
        lines.push_back("site" + std::to_string(s->idx) + " in " + std::to_string(s->folder_idx) +
                        ": " + s->sitename + " " + s->url + " " + s->keyword + " " + s->loginid +
                        " " + s->loginpwd);
    }
    return lines;
}

// Tests share this fixture, so EncryptText and Sealed produce cipher texts that ParseFavoriteList
// deciphers back to their plain text.
class ParseFavoriteListTest : public testing::FixedSessionKey {};

TEST_F(ParseFavoriteListTest, BuildsTheTreeOfTheTable) {
    // A parent is looked up only among folders already listed. For folders the key keeps the index
    // text as sent, while a site's parent is read as a number: FOLDER,07 becomes fld07, and
    // FOLDER,8,07 finds it. FOLDER,9,7 looks for fld7, finds none and is dropped. SITE,1,07 also
    // looks for fld7 and lands at the root.
    const struct {
        const char* name;
        std::string answer;  // "{x}" stands for the cipher text of x
        // In each expected line, the first key is the node and the key after "<" is its parent.
        // The digit and sign after the text follow the image: Y gives folders 3+, any other value
        // 4-, and sites get 1- or 2-.
        std::vector<std::string> tree;
    } cases[] = {
        {"a folder with a site in it",
         "START\nFOLDER,5,0,{업무},Y\nSITE,9,5,{네이버},{http://naver.com/},,,\nEND",
         {kRootLine, "fld5<root 업무 3+", "site9<fld5 네이버 1-"}},
        {"a collapsed folder and anything but Y",
         "START\nFOLDER,1,0,{a},N\nFOLDER,2,0,{b},y\nEND",
         {kRootLine, "fld1<root a 4-", "fld2<root b 4-"}},
        {"nested folders in list order",
         "START\nFOLDER,1,0,{a},Y\nFOLDER,2,1,{b},N\nFOLDER,3,2,{c},Y\nFOLDER,4,0,{d},Y\nEND",
         {kRootLine, "fld1<root a 3+", "fld2<fld1 b 4-", "fld3<fld2 c 3+", "fld4<root d 3+"}},
        {"both login texts give image 2, one alone image 1",
         "START\nSITE,1,0,{a},{u},{k},{id},{pw}\nSITE,2,0,{b},{u},{k},{id},\n"
         "SITE,3,0,{c},{u},{k},,{pw}\nEND",
         {kRootLine, "site1<root a 2-", "site2<root b 1-", "site3<root c 1-"}},
        {"a site whose folder is missing goes to the root",
         "START\nFOLDER,5,0,{f},Y\nSITE,9,6,{s},{u},,,\nEND",
         {kRootLine, "fld5<root f 3+", "site9<root s 1-"}},
        {"a site before its folder goes to the root",
         "START\nSITE,9,5,{s},{u},,,\nFOLDER,5,0,{f},Y\nEND",
         {kRootLine, "site9<root s 1-", "fld5<root f 3+"}},
        {"a folder before its parent is dropped with its subtree, its sites go to the root",
         "START\nFOLDER,2,1,{child},Y\nFOLDER,3,2,{grandchild},Y\nSITE,7,2,{s7},{u},,,\n"
         "SITE,8,3,{s8},{u},,,\nFOLDER,1,0,{parent},Y\nSITE,9,1,{s9},{u},,,\nEND",
         {kRootLine, "site7<root s7 1-", "site8<root s8 1-", "fld1<root parent 3+",
          "site9<fld1 s9 1-"}},
        {"a repeated site index: the first line wins",
         "START\nSITE,9,0,{first},{u},,,\nSITE,9,0,{second},{u},,,\nEND",
         {kRootLine, "site9<root first 1-"}},
        {"a repeated folder index: the first line wins, children join it",
         "START\nFOLDER,1,0,{a},Y\nFOLDER,1,0,{again},Y\nFOLDER,2,1,{b},Y\nEND",
         {kRootLine, "fld1<root a 3+", "fld2<fld1 b 3+"}},
        {"folder keys keep the index text, site parents are numbers",
         "START\nFOLDER,07,0,{f},Y\nFOLDER,8,07,{g},Y\nFOLDER,9,7,{h},Y\nSITE,1,07,{s},{u},,,\n"
         "END",
         {kRootLine, "fld07<root f 3+", "fld8<fld07 g 3+", "site1<root s 1-"}},
        {"site node keys are the index as a number",
         "START\nSITE,012,0,{s},{u},,,\nEND",
         {kRootLine, "site12<root s 1-"}},
        {"only a parent of exactly 0 is the root", "START\nFOLDER,1,00,{a},Y\nEND", {kRootLine}},
        {"more fields than needed are ignored",
         "START\nFOLDER,1,0,{a},Y,extra\nSITE,2,1,{b},{u},,,,extra,more\nEND",
         {kRootLine, "fld1<root a 3+", "site2<fld1 b 1-"}},
        {"short, unknown and empty lines are skipped",
         "START\nFOLDER,1,0,{a}\nSITE,2,0,{b},{u},,\n\nfolder,3,0,{c},Y\nNOTE,x\nEND\n"
         "FOLDER,4,0,{d},Y\nEND",
         {kRootLine, "fld4<root d 3+"}},
        {"an empty list", "START\nEND", {kRootLine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // false asks for sites as well as folders. A stray END in the middle of a list is only a
        // skipped line, because the frame is judged on the whole answer.
        const FavoriteList list = ParseFavoriteList(Sealed(c.answer), false);
        EXPECT_TRUE(list.framed);
        EXPECT_EQ(TreeLines(list.tree), c.tree);
        EXPECT_EQ(list.undecipherableTexts, 0);
    }
}

// The answer must start with exactly "START\n" and end with exactly "\nEND". One extra line feed
// or carriage return, a leading blank or lower case leaves the whole list unloaded.
TEST_F(ParseFavoriteListTest, LoadsNothingWithoutTheExactFrame) {
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"a line feed after END", "START\nFOLDER,1,0,{a},Y\nEND\n"},
        {"carriage returns and line feeds", "START\r\nFOLDER,1,0,{a},Y\r\nEND"},
        {"a carriage return after END", "START\nFOLDER,1,0,{a},Y\nEND\r"},
        {"text after END", "START\nFOLDER,1,0,{a},Y\nENDE"},
        {"no END", "START\nFOLDER,1,0,{a},Y"},
        {"no START", "FOLDER,1,0,{a},Y\nEND"},
        {"START alone", "START"},
        {"END alone", "END"},
        {"blank before START", " START\nEND"},
        {"lower case", "start\nend"},
        {"no connection", ""},
        {"transport error", "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FavoriteList list = ParseFavoriteList(Sealed(c.answer), false);
        EXPECT_FALSE(list.framed);
        // In each of these cases the tree still holds its root line, so a caller has a root to
        // show even when nothing loaded.
        EXPECT_EQ(TreeLines(list.tree), std::vector<std::string>{kRootLine});
        EXPECT_EQ(list.sites, nullptr);
    }
}

TEST_F(ParseFavoriteListTest, FillsTheSiteRecordsInListOrder) {
    const FavoriteList list =
        ParseFavoriteList(Sealed("START\nFOLDER,5,0,{업무},Y\n"
                                 "SITE,9,5,{네이버},{http://www.naver.com/},{검색},{hong},{비밀}\n"
                                 "SITE,3,0,{다음},{https://daum.net/},,,\n"
                                 "SITE,4,77,{없는 폴더},{u},,,\n"
                                 "SITE,9,0,{again},{u},,,\nEND"),
                          false);
    ASSERT_NE(list.sites, nullptr);
    // Records keep the folder index as sent, so site4 keeps 77 here even though its node went to
    // the root. The second line for site9 adds no record and is counted only in repeatedSites.
    EXPECT_EQ(SiteLines(*list.sites),
              (std::vector<std::string>{"site9 in 5: 네이버 http://www.naver.com/ 검색 hong 비밀",
                                        "site3 in 0: 다음 https://daum.net/   ",
                                        "site4 in 77: 없는 폴더 u   "}));
    EXPECT_EQ(list.sites->item("site9")->domain(), "www.naver.com");
    EXPECT_EQ(list.repeatedSites, 1);
}

TEST_F(ParseFavoriteListTest, RecordsAreKeyedByTheIndexTextAsSent) {
    const FavoriteList list =
        ParseFavoriteList(Sealed("START\nSITE,09,0,{a},{u},,,\nSITE,9,0,{b},{u},,,\nEND"), false);
    ASSERT_NE(list.sites, nullptr);
    // Records are keyed by "site" plus the index text, so "09" and "9" make two records. Node keys
    // use the index as a number, so both are node site9 and only the first is placed in the tree.
    EXPECT_EQ(list.sites->Count(), 2);
    EXPECT_EQ(list.sites->item("site09")->sitename, "a");
    EXPECT_EQ(list.sites->item("site9")->sitename, "b");
    // Both are node "site9": the first one is shown.
    EXPECT_EQ(TreeLines(list.tree), (std::vector<std::string>{kRootLine, "site9<root a 1-"}));
}

TEST_F(ParseFavoriteListTest, FoldersOnlyIgnoresSitesAndGivesNoRecords) {
    const FavoriteList list = ParseFavoriteList(
        Sealed("START\nFOLDER,5,0,{업무},N\nSITE,9,5,{네이버},{u},,,\nFOLDER,6,5,{하위},Y\nEND"),
        true);
    EXPECT_TRUE(list.framed);
    EXPECT_EQ(list.sites, nullptr);
    EXPECT_EQ(TreeLines(list.tree),
              (std::vector<std::string>{kRootLine, "fld5<root 업무 4-", "fld6<fld5 하위 3+"}));
    // With foldersOnly set, SITE lines are passed over without being counted as skipped.
    EXPECT_EQ(list.skippedLines, 0);
}

TEST_F(ParseFavoriteListTest, ATextThatDoesNotDecipherIsShownEmptyAndTheLoadGoesOn) {
    const std::string bad = ForeignCipherText("x");
    const FavoriteList list = ParseFavoriteList(
        Sealed("START\nFOLDER,1,0,") + bad + Sealed(",Y\nFOLDER,2,1,{b},Y\n") + "SITE,3,2," + bad +
            Sealed(",{http://a.kr/},{k},{id},") + "!!" + Sealed("\nSITE,4,0,{d},{u},,,\nEND"),
        false);
    EXPECT_EQ(TreeLines(list.tree),
              (std::vector<std::string>{kRootLine, "fld1<root  3+", "fld2<fld1 b 3+",
                                        "site3<fld2  1-", "site4<root d 1-"}));
    ASSERT_NE(list.sites, nullptr);
    EXPECT_EQ(SiteLines(*list.sites),
              (std::vector<std::string>{"site3 in 2:  http://a.kr/ k id ", "site4 in 0: d u   "}));
    // Three texts fail here: the folder name, the site name, and "!!" given as the password. Each
    // failed text counts once and is left empty, while its line is still placed, which is why
    // "fld1<root  3+" shows two blanks.
    EXPECT_EQ(list.undecipherableTexts, 3);
}

TEST_F(ParseFavoriteListTest, CountsWhatItLeftOut) {
    const FavoriteList list = ParseFavoriteList(
        Sealed("START\nFOLDER,2,1,{a},Y\nFOLDER,3,2,{b},Y\nFOLDER,4,0,{c},Y\nFOLDER,4,0,{c},Y\n"
               "SITE,1,0,{s},{u},,,\nSITE,1,0,{s},{u},,,\nnoise\nSITE,short\nEND"),
        false);
    // Folders 2 and 3 have no listed parent, and the second folder 4 repeats an index, so 3
    // folders are dropped. The second site 1 makes one repeat. "noise" and the short SITE line
    // make 2 skipped lines.
    EXPECT_EQ(list.droppedFolders, 3);
    EXPECT_EQ(list.repeatedSites, 1);
    EXPECT_EQ(list.skippedLines, 2);
}

// Large lists are deciphered on several threads before the tree is built: each
// text must still land on its own line, past repeated sites and damaged texts.
TEST_F(ParseFavoriteListTest, ALargeListKeepsEveryTextOnItsOwnLine) {
    const std::string bad = ForeignCipherText("x");
    std::string answer = "START\n" + Sealed("FOLDER,1,0,{f},N\n");
    constexpr int kSites = 5000;  // 25 000 texts: several threads' worth
    for (int i = 2; i < kSites + 2; ++i) {
        const std::string n = std::to_string(i);
        if (i == 2500)  // a repeat of site 100, whose texts must be skipped
            answer += Sealed("SITE,100,1,{dup},{dup},{dup},{dup},{dup}\n");
        // Each site line carries a name, an address and a password, with an empty keyword and
        // login id. Only site 3000's name is the foreign text.
        answer += "SITE," + n + ",1," + (i == 3000 ? bad : EncryptText("n" + n)) + "," +
                  EncryptText("u" + n) + ",,," + EncryptText("p" + n) + "\n";
    }
    answer += "END";
    // This answer is passed without Sealed because its texts are already enciphered.
    const FavoriteList list = ParseFavoriteList(answer, false);
    ASSERT_NE(list.sites, nullptr);
    // The repeat of site 100 adds no record, and its "dup" texts must not replace site 100's own,
    // which the loop checks when n is 100.
    ASSERT_EQ(list.sites->Count(), kSites);
    EXPECT_EQ(list.repeatedSites, 1);
    EXPECT_EQ(list.undecipherableTexts, 1);
    for (int i = 2; i < kSites + 2; ++i) {
        const std::string n = std::to_string(i);
        const auto site = list.sites->item("site" + n);
        ASSERT_NE(site, nullptr) << n;
        EXPECT_EQ(site->sitename, i == 3000 ? "" : "n" + n);
        EXPECT_EQ(site->url, "u" + n);
        EXPECT_EQ(site->loginpwd, "p" + n);
    }
    EXPECT_EQ(list.tree.Find("fld1")->text, "f");
}

TEST_F(ParseFavoriteListTest, FindsNodesByKey) {
    const FavoriteList list = ParseFavoriteList(
        Sealed("START\nFOLDER,5,0,{업무},Y\nSITE,9,5,{네이버},{u},,,\nEND"), false);
    ASSERT_NE(list.tree.Find("site9"), nullptr);
    EXPECT_EQ(list.tree.Find("site9")->parentKey, "fld5");
    EXPECT_EQ(list.tree.Find("fld5")->text, "업무");
    // The key "root" finds the tree's own root node, not a copy of it.
    EXPECT_EQ(list.tree.Find("root"), &list.tree.root());
    EXPECT_EQ(list.tree.Find("fld9"), nullptr);
}

// What the server writes, the client reads back: every folder and site with
// its parent, state, texts and image, in the written order.
TEST_F(ParseFavoriteListTest, ReadsBackWhatTheWriterWrote) {
    FavoriteListWriter writer;
    writer.AddFolder(5, 0, EncryptText("업무, 회사"), true);
    // Names travel as cipher texts: nothing a user types reaches the framing.
    writer.AddFolder(7, 5, EncryptText(R"(닫힌: "폴더" | a/b\c)"), false);
    const std::string naver = EncryptText("네이버");
    // This comma sits inside a cipher text, so it comes back as part of the address instead of
    // splitting the SITE line's fields.
    const std::string url = EncryptText("https://naver.com/a?b=1,2");
    const std::string id = EncryptText("hong");
    const std::string pwd = EncryptText("비밀 번호");
    writer.AddSite(9, 7, {naver, url, EncryptText("검색"), id, pwd});
    // The largest signed 32-bit index still reads back as key site2147483647.
    writer.AddSite(2147483647, 0, {EncryptText("맨 위"), EncryptText("http://a/"), "", "", ""});
    writer.AddFolder(11, 0, EncryptText("빈 폴더"), true);
    const std::string answer = std::move(writer).Finish();
    EXPECT_TRUE(answer.starts_with("START\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\nEND")) << answer;

    const FavoriteList list = ParseFavoriteList(answer, false);
    ASSERT_TRUE(list.framed);
    EXPECT_EQ(
        TreeLines(list.tree),
        (std::vector<std::string>{kRootLine, "fld5<root 업무, 회사 3+",
                                  R"(fld7<fld5 닫힌: "폴더" | a/b\c 4-)", "site9<fld7 네이버 2-",
                                  "site2147483647<root 맨 위 1-", "fld11<root 빈 폴더 3+"}));
    ASSERT_NE(list.sites, nullptr);
    EXPECT_EQ(SiteLines(*list.sites),
              (std::vector<std::string>{
                  "site9 in 7: 네이버 https://naver.com/a?b=1,2 검색 hong 비밀 번호",
                  "site2147483647 in 0: 맨 위 http://a/   "}));
    // Every written line is placed as written: nothing is skipped, dropped, repeated or left
    // undeciphered.
    EXPECT_EQ(
        list.skippedLines + list.droppedFolders + list.repeatedSites + list.undecipherableTexts, 0);

    // A writer with nothing added still gives a framed answer holding only the root.
    const FavoriteList empty = ParseFavoriteList(FavoriteListWriter().Finish(), false);
    EXPECT_TRUE(empty.framed);
    EXPECT_EQ(TreeLines(empty.tree), std::vector<std::string>{kRootLine});
}

// Levels below the root at which each node is shown.
std::map<std::string, std::size_t> ShownDepths(const FavoriteTree& tree) {
    std::map<std::string, std::size_t> depth{{tree.root().key, 0}};
    for (const TreeNode& node : tree.nodes()) {
        // This relies on nodes() listing each parent before its children. Otherwise depth.at
        // throws and the test fails.
        if (node.key != tree.root().key)
            depth[node.key] = depth.at(node.parentKey) + 1;
    }
    return depth;
}

// A broken or hostile service lists 100 000 folders, each inside the one
// before: every folder and site is shown, none deeper than a view can lay out.
TEST_F(ParseFavoriteListTest, AVeryDeepListIsShownNoDeeperThanTheLimit) {
    constexpr int kFolders = 100'000;
    constexpr int kMax = static_cast<int>(FavoriteTree::kMaxFolderDepth);
    FavoriteListWriter writer;
    // Named as people name folders: a list of nearly empty lines that long
    // is refused whole before its depth matters.
    const std::string name = EncryptText("여러 단계 아래에 들어 있는 폴더");
    const std::string url = EncryptText("http://example.com/");
    for (int i = 1; i <= kFolders; ++i) {
        writer.AddFolder(i, i - 1, name, true);
        // Sites go in the last folder that keeps its place, in the first folder moved up, and in
        // the last folder of the chain.
        if (i == kMax || i == kMax + 1 || i == kFolders)
            writer.AddSite(kFolders + i, i, {name, url, "", "", ""});
    }
    const FavoriteList list = ParseFavoriteList(std::move(writer).Finish(), false);

    ASSERT_TRUE(list.framed);
    EXPECT_EQ(list.tree.size(), std::size_t{1 + kFolders + 3});
    EXPECT_EQ(list.droppedFolders, 0);
    // Folder i hangs at depth i, so folders kMax+1 through 100 000 would go past the limit. Each
    // of them is moved under fld(kMax-1) and sits at depth kMax, which gives kFolders - kMax
    // moves. A site inside such a folder is one level deeper, at kMax+1.
    EXPECT_EQ(list.tree.FoldersMovedUp(), std::size_t{kFolders - kMax});
    const auto depth = ShownDepths(list.tree);
    std::size_t deepest = 0;
    for (const auto& [key, levels] : depth)
        deepest = std::max(deepest, levels);
    EXPECT_EQ(deepest, std::size_t{kMax + 1});  // a site in the deepest folder
    const std::string holder = "fld" + std::to_string(kMax - 1);
    EXPECT_EQ(list.tree.Find("fld" + std::to_string(kMax))->parentKey, holder);
    EXPECT_EQ(list.tree.Find("fld" + std::to_string(kMax + 1))->parentKey, holder);
    EXPECT_EQ(list.tree.Find("fld" + std::to_string(kFolders))->parentKey, holder);
    EXPECT_EQ(depth.at("fld" + std::to_string(kFolders)), std::size_t{kMax});
    // Sites stay in the folder they were listed in.
    for (const int folder : {kMax, kMax + 1, kFolders}) {
        const TreeNode* site = list.tree.Find("site" + std::to_string(kFolders + folder));
        ASSERT_NE(site, nullptr) << folder;
        // A site keeps the folder it was listed in as its parent, even when that folder itself was
        // moved up.
        EXPECT_EQ(site->parentKey, "fld" + std::to_string(folder));
    }
}

TEST(FavoriteTree, FoldersUpToTheLimitKeepTheirPlace) {
    FavoriteTree tree;
    std::string parent = "root";
    for (std::uint32_t level = 1; level <= FavoriteTree::kMaxFolderDepth; ++level) {
        const std::string key = "fld" + std::to_string(level);
        ASSERT_TRUE(tree.Append(TreeNode{key, parent, "f", NodeImage::OpenFolder, true}));
        EXPECT_EQ(tree.Find(key)->parentKey, parent);
        parent = key;
    }
    EXPECT_EQ(tree.FoldersMovedUp(), 0u);
    // A key already taken is refused whether or not it would have moved up.
    EXPECT_FALSE(tree.Append(TreeNode{"fld1", parent, "f", NodeImage::OpenFolder, true}));
    // Under fld(kMax), a new folder would sit one level past the limit, so it is taken in but
    // moved up, and the count rises to one.
    EXPECT_TRUE(tree.Append(TreeNode{"fld999", parent, "f", NodeImage::OpenFolder, true}));
    EXPECT_EQ(tree.FoldersMovedUp(), 1u);
    EXPECT_FALSE(tree.Append(TreeNode{"fld999", parent, "f", NodeImage::OpenFolder, true}));
    EXPECT_EQ(tree.FoldersMovedUp(), 1u);
}

}  // namespace
}  // namespace fav

/*
 * Checks that favourite and category answers carrying revision numbers load the same tree,
 * records, tabs and selection as answers without them, and that the revisions come through. A
 * revised favourite list adds a REV line after START and one last field to each folder and site
 * line. A revised category list appends a trailer of one REV line and CAT lines after its counted
 * categories. Two small readers restate the original reading rules, showing the additions stay
 * invisible to them. The threaded reader, broken revision fields and ParseRevision's digit rules
 * are checked as well.
 */
#include "model/list_revisions.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "list_texts.h"
#include "model/category_list.h"
#include "model/favorite_list.h"
#include "model/favorite_list_reader.h"
#include "model/text_split.h"
#include "tree_lines.h"

namespace fav {
namespace {

using testing::Sealed;
using testing::TreeLines;

// The same category, as an older service writes it and as one that follows
// several PCs writes it ("{x}" stands for the cipher text of x).
constexpr const char* kOriginalList =
    "START\nFOLDER,5,0,{업무},Y\nFOLDER,6,5,{메일},N\n"
    "SITE,9,5,{네이버},{http://naver.com/},{검색},{hong},{비밀}\n"
    "SITE,3,0,{다음},{https://daum.net/},,,\nEND";
// Each folder and site line gains one last field, its revision, and a REV line after START gives
// the list's own, so folder lines grow from 5 fields to 6 and site lines from 8 to 9.
constexpr const char* kRevisedList =
    "START\nREV,41\nFOLDER,5,0,{업무},Y,12\nFOLDER,6,5,{메일},N,40\n"
    "SITE,9,5,{네이버},{http://naver.com/},{검색},{hong},{비밀},41\n"
    "SITE,3,0,{다음},{https://daum.net/},,,,7\nEND";

// What a reader written to the original rules alone takes from a list:
// the frame, then folder lines of at least 5 fields and site lines of at
// least 8, every other line skipped, extra fields ignored. Nothing of ours.
std::vector<std::string> OriginalReading(const std::string& answer) {
    const std::vector<std::string_view> lines = SplitAt(answer, '\n');
    // A list without both frame lines reads as the single item "no list", so comparing two
    // readings still tells framed from unframed.
    if (lines.size() < 2 || lines.front() != "START" || lines.back() != "END")
        return {"no list"};
    std::vector<std::string> items;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::vector<std::string_view> f = SplitAt(lines[i], ',');
        // Asking for at least, not exactly, 5 and 8 fields is what lets the added revision field
        // pass unseen; the REV line matches neither keyword and is dropped.
        if (f[0] == "FOLDER" && f.size() >= 5)
            items.push_back("folder " + std::string(f[1]) + " in " + std::string(f[2]) + " " +
                            DecryptText(f[3]) + " " + std::string(f[4]));
        else if (f[0] == "SITE" && f.size() >= 8)
            items.push_back("site " + std::string(f[1]) + " in " + std::string(f[2]) + " " +
                            DecryptText(f[3]) + " " + DecryptText(f[4]) + " " + DecryptText(f[5]) +
                            " " + DecryptText(f[6]) + " " + DecryptText(f[7]));
    }
    return items;
}

std::vector<std::string> Records(const FavoriteList& list) {
    std::vector<std::string> records;
    // Both callers parse with folders-only off and assert the frame first, so the records exist.
    for (const auto& s : *list.sites)
        records.push_back("site" + std::to_string(s->idx) + " in " + std::to_string(s->folder_idx) +
                          ": " + s->sitename + " " + s->url + " " + s->keyword + " " + s->loginid +
                          " " + s->loginpwd);
    return records;
}

class ListRevisionsTest : public testing::FixedSessionKey {};

TEST_F(ListRevisionsTest, ARevisedListLoadsAsTheOriginalOneAndCarriesItsRevisions) {
    const FavoriteList original = ParseFavoriteList(Sealed(kOriginalList), false);
    const FavoriteList revised = ParseFavoriteList(Sealed(kRevisedList), false);
    ASSERT_TRUE(original.framed);
    ASSERT_TRUE(revised.framed);
    EXPECT_EQ(TreeLines(revised.tree), TreeLines(original.tree));
    EXPECT_EQ(Records(revised), Records(original));
    EXPECT_EQ(revised.skippedLines, 0);  // the REV line is ours, not a stray line

    // The REV line gives the content revision, and the folder lines' last fields fill the map by
    // node key: fld5 to 12 and fld6 to 40.
    EXPECT_EQ(revised.contentRevision, std::optional<std::int64_t>(41));
    EXPECT_EQ(revised.folderRevisions,
              (std::unordered_map<std::string, std::int64_t>{{"fld5", 12}, {"fld6", 40}}));
    EXPECT_EQ(revised.sites->item("site9")->revision, 41);
    EXPECT_EQ(revised.sites->item("site3")->revision, 7);

    // The original list tells no revision at all: the client sends no base.
    EXPECT_FALSE(original.contentRevision);
    EXPECT_TRUE(original.folderRevisions.empty());
    EXPECT_EQ(original.sites->item("site9")->revision, 0);
}

TEST_F(ListRevisionsTest, AReaderWrittenToTheOriginalRulesReadsTheRevisedListUnchanged) {
    const std::vector<std::string> original = OriginalReading(Sealed(kOriginalList));
    ASSERT_EQ(original.size(), 4u);
    // All 4 items, decrypted fields included, equal those of the original list.
    EXPECT_EQ(OriginalReading(Sealed(kRevisedList)), original);
}

TEST_F(ListRevisionsTest, RevisionsSurviveAListReadInManyRunsOnThreads) {
    std::string answer = "START\nREV,900\n";
    // Folder i carries revision i + 500, so fld1 gives 501 and fld300 gives 800.
    for (int i = 1; i <= 300; ++i)
        answer += "FOLDER," + std::to_string(i) + ",0,{f},Y," + std::to_string(i + 500) + "\n";
    // Sites sit in folder 7 and carry their own number as revision, so site1299 gives 1299.
    for (int i = 1000; i < 1300; ++i)
        answer += "SITE," + std::to_string(i) + ",7,{s},{u},,,," + std::to_string(i) + "\n";
    answer += "END";
    FavoriteListReaderOptions options;
    options.runBytes = 512;
    options.threads = 2;
    FavoriteListReader reader(false, std::string(testing::kFixedSessionKey), options);
    const std::string sealed = Sealed(answer);
    // 333-byte pieces and 512-byte runs seldom meet line ends, so many lines straddle a piece or a
    // run.
    for (std::size_t at = 0; at < sealed.size(); at += 333)
        reader.Feed(std::string_view(sealed).substr(at, 333));
    const FavoriteList list = reader.Finish();
    ASSERT_TRUE(list.framed);
    EXPECT_EQ(list.contentRevision, std::optional<std::int64_t>(900));
    ASSERT_EQ(list.folderRevisions.size(), 300u);
    EXPECT_EQ(list.folderRevisions.at("fld1"), 501);
    EXPECT_EQ(list.folderRevisions.at("fld300"), 800);
    EXPECT_EQ(list.sites->item("site1299")->revision, 1299);
}

TEST_F(ListRevisionsTest, ABrokenRevisionCostsThatRevisionAlone) {
    // REV,x has no number, -3 is signed, the 20-digit site revision is too long, and site8's last
    // field is empty.
    const FavoriteList list = ParseFavoriteList(
        Sealed("START\nREV,x\nFOLDER,5,0,{a},Y,-3\nSITE,9,5,{s},{u},,,,99999999999999999999\n"
               "SITE,8,5,{t},{u},,,,\nEND"),
        false);
    ASSERT_TRUE(list.framed);
    // Root, fld5, site9 and site8: every folder and site line still lands in the tree.
    EXPECT_EQ(TreeLines(list.tree).size(), 4u);
    EXPECT_FALSE(list.contentRevision);
    EXPECT_TRUE(list.folderRevisions.empty());
    EXPECT_EQ(list.sites->item("site9")->revision, 0);
    EXPECT_EQ(list.sites->item("site8")->revision, 0);
    EXPECT_EQ(list.skippedLines, 1);  // the REV line without a number
}

TEST(ParseRevision, TakesPlainDigitsThatFitOnly) {
    // Eighteen nines are taken, yet a 19-digit value that fits in int64 is refused; signs, spaces,
    // exponents and the empty string all fail.
    const struct {
        const char* text;
        std::optional<std::int64_t> revision;
    } cases[] = {
        {"0", 0},   {"57", 57},  {"000123", 123}, {"999999999999999999", 999999999999999999},
        {"", {}},   {"-1", {}},  {"+1", {}},      {" 1", {}},
        {"1 ", {}}, {"1e3", {}}, {"x", {}},       {"1234567890123456789", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRevision(c.text), c.revision) << c.text;
}

// The category lines exactly as an original client reads them: the count on
// line 1, then that many lines; nothing after them.
std::vector<std::string> OriginalCategoryReading(const std::string& answer) {
    const std::vector<std::string_view> lines = SplitAt(answer, '\n');
    std::vector<std::string> read;
    // stoi throws on a count that is not a number and at() on a missing line; the answers given
    // here have neither.
    const int count = std::stoi(std::string(lines.at(1)));
    for (int i = 0; i < count; ++i)
        read.emplace_back(lines.at(static_cast<std::size_t>(i) + 2));
    return read;
}

class CategoryRevisionsTest : public testing::FixedSessionKey {};

TEST_F(CategoryRevisionsTest, TheTrailerIsReadAfterTheCategoriesAndInvisibleToAnOriginalReader) {
    const std::string original = Sealed("OK\n2\n3,{업무}\n5,{개인}");
    // The trailer follows the counted lines, where the original reader stops: a REV line of
    // account, category list and protection revisions plus a protection check, then one CAT line
    // per category id with its name and content revisions.
    const std::string revised = original + "\nREV,88,80,70,abc_-.9\nCAT,3,10,88\nCAT,5,80,60";
    EXPECT_EQ(OriginalCategoryReading(revised), OriginalCategoryReading(original));

    const CategoryList plain = ParseCategoryList(original, 0);
    const CategoryList list = ParseCategoryList(revised, 0);
    EXPECT_FALSE(plain.revisions);
    ASSERT_EQ(list.tabs.size(), 2u);
    EXPECT_EQ(list.tabs[1].caption, "개인");
    // With category 0 passed, the first tab, cat3, is selected, trailer or not.
    EXPECT_EQ(list.selectedKey, "cat3");
    ASSERT_TRUE(list.revisions);
    EXPECT_EQ(list.revisions->account, 88);
    EXPECT_EQ(list.revisions->categoryList, 80);
    EXPECT_EQ(list.revisions->protection, 70);
    EXPECT_EQ(list.revisions->protectionCheck, "abc_-.9");
    ASSERT_NE(list.revisions->Find(5), nullptr);
    EXPECT_EQ(list.revisions->Find(5)->name, 80);
    EXPECT_EQ(list.revisions->Find(5)->content, 60);
    EXPECT_EQ(list.revisions->Find(3)->content, 88);
    // Find takes a category id; 4 has no CAT line.
    EXPECT_EQ(list.revisions->Find(4), nullptr);
}

TEST_F(CategoryRevisionsTest, OnlyAWellFormedTrailerRightAfterTheCategoriesCounts) {
    const struct {
        const char* name;
        std::string tail;  // after "OK\n1\n3,{a}"
        bool hasTrailer;
        std::size_t categories;
    } cases[] = {
        {"none", "", false, 0},
        {"protection off", "\nREV,5,4,0,\nCAT,3,2,5", true, 1},
        {"a REV line with too few fields", "\nREV,5,4,0", false, 0},
        {"a REV line with a word for a number", "\nREV,five,4,0,", false, 0},
        {"a stray line in place of REV", "\nx\nREV,5,4,0,\nCAT,3,2,5", false, 0},
        {"broken CAT lines are left out", "\nREV,5,4,0,\nCAT,3\nCAT,x,1,1\nCAT,3,1,-1\nCAT,3,2,5",
         true, 1},
    };
    for (const auto& c : cases) {
        const CategoryList list = ParseCategoryList(Sealed("OK\n1\n3,{a}") + c.tail, 0);
        ASSERT_EQ(list.tabs.size(), 1u) << c.name;
        // A malformed REV line, or a stray line ahead of it, drops the whole trailer, while a bad
        // CAT line drops only itself: of the four CAT lines in the last case, one stands.
        EXPECT_EQ(list.revisions.has_value(), c.hasTrailer) << c.name;
        if (list.revisions)
            EXPECT_EQ(list.revisions->categories.size(), c.categories) << c.name;
    }
    // A list cut short has no trailer either.
    EXPECT_FALSE(ParseCategoryList(Sealed("OK\n3\n3,{a}\nREV,5,4,0,"), 0).revisions);
}

}  // namespace
}  // namespace fav

/*
 * Checks how a category-list answer is read: an OK line, a count line and then "index,cipher name"
 * lines. Each line becomes a tab keyed "cat" plus the index text, and the result also carries a
 * selected key, a status and the number of names that did not decipher. The fixture fixes the
 * session key, so the text that Sealed and EncryptText produce deciphers here. The last test reads
 * back what WriteCategoryList writes.
 */
#include "model/category_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_texts.h"

namespace fav {
namespace {

using testing::ForeignCipherText;
using testing::Sealed;

// "cat3=업무" for each tab.
std::vector<std::string> Tabs(const CategoryList& list) {
    // Tabs come back in list order as key=caption, so the checks compare both the order and the
    // captions.
    std::vector<std::string> tabs;
    for (const auto& tab : list.tabs)
        tabs.push_back(tab.key + "=" + tab.caption);
    return tabs;
}

class ParseCategoryListTest : public testing::FixedSessionKey {};

// The cases show how the selection works. A select of 0 takes the first line's index as a number,
// and any other select names an index. Either way, the key is kept only if a tab has it. So "07"
// gives "cat7", which matches no tab, and an empty first line selects nothing. A line whose field
// count is not two adds no tab but still counts toward the count. A repeated index keeps its first
// caption. Fewer lines than the count gives Truncated with no selection. A count of 0, or one that
// is not a number, gives NoCount.
TEST_F(ParseCategoryListTest, ReadsTheAnswersOfTheTable) {
    using S = CategoryListStatus;
    const struct {
        const char* name;
        std::string answer;  // "{x}" stands for the cipher text of x
        std::int32_t select;
        S status;
        std::vector<std::string> tabs;
        std::string selected;
    } cases[] = {
        {"two categories, the first selected",
         "OK\n2\n3,{업무}\n5,{개인}",
         0,
         S::Complete,
         {"cat3=업무", "cat5=개인"},
         "cat3"},
        {"select names a listed category",
         "OK\n2\n3,{업무}\n5,{개인}",
         5,
         S::Complete,
         {"cat3=업무", "cat5=개인"},
         "cat5"},
        {"select names no listed category",
         "OK\n2\n3,{업무}\n5,{개인}",
         9,
         S::Complete,
         {"cat3=업무", "cat5=개인"},
         ""},
        // The key keeps "07" while the selection is the number 7.
        {"index text kept as sent for the key",
         "OK\n1\n07,{업무}",
         0,
         S::Complete,
         {"cat07=업무"},
         ""},
        {"the first line selects even with three fields",
         "OK\n2\n5,{a},x\n5,{b}",
         0,
         S::Complete,
         {"cat5=b"},
         "cat5"},
        {"a line with one field adds no tab",
         "OK\n3\n1,{a}\n2\n3,{c}",
         0,
         S::Complete,
         {"cat1=a", "cat3=c"},
         "cat1"},
        {"an empty first line selects nothing", "OK\n2\n\n4,{d}", 0, S::Complete, {"cat4=d"}, ""},
        {"lines beyond the count are ignored",
         "OK\n1\n1,{a}\n2,{b}",
         0,
         S::Complete,
         {"cat1=a"},
         "cat1"},
        {"a count above the lines keeps tabs, selects none",
         "OK\n3\n1,{a}\n2,{b}",
         0,
         S::Truncated,
         {"cat1=a", "cat2=b"},
         ""},
        {"a truncated list ignores select too", "OK\n3\n1,{a}", 1, S::Truncated, {"cat1=a"}, ""},
        {"a repeated index adds no second tab",
         "OK\n2\n1,{a}\n1,{b}",
         0,
         S::Complete,
         {"cat1=a"},
         "cat1"},
        {"a negative count lists nothing", "OK\n-2\n1,{a}", 0, S::Complete, {}, ""},
        {"OK with data behind it", "OK,\n1\n1,{a}", 0, S::Complete, {"cat1=a"}, "cat1"},
        {"count 0", "OK\n0", 0, S::NoCount, {}, ""},
        {"count no number", "OK\nmany\n1,{a}", 0, S::NoCount, {}, ""},
        {"OK and an empty count line", "OK\n", 0, S::NoCount, {}, ""},
        {"OK alone", "OK", 0, S::NoList, {}, ""},
        {"one character", "O", 0, S::NoList, {}, ""},
        {"no connection", "", 0, S::NoList, {}, ""},
        {"transport error", "ERROR", 0, S::NoList, {}, ""},
        {"lower-case ok", "ok\n1\n1,{a}", 0, S::NoList, {}, ""},
        {"carriage returns make the count no number",
         "OK\r\n1\r\n1,{a}\r\n",
         0,
         S::NoCount,
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sealed replaces each {x} with the cipher text of x before the answer is parsed.
        const CategoryList list = ParseCategoryList(Sealed(c.answer), c.select);
        EXPECT_EQ(list.status, c.status);
        EXPECT_EQ(Tabs(list), c.tabs);
        EXPECT_EQ(list.selectedKey, c.selected);
        EXPECT_EQ(list.undecipherableNames, 0);
    }
}

// A cipher text from another key, or text that is not base64, still gives its tab, but with an
// empty caption, and it is counted in undecipherableNames.
TEST_F(ParseCategoryListTest, ANameThatDoesNotDecipherKeepsItsTabWithAnEmptyCaption) {
    const std::string answer =
        Sealed("OK\n3\n1,{a}\n2,") + ForeignCipherText("b") + Sealed("\n3,{c}");
    const CategoryList list = ParseCategoryList(answer, 0);
    EXPECT_EQ(list.status, CategoryListStatus::Complete);
    EXPECT_EQ(Tabs(list), (std::vector<std::string>{"cat1=a", "cat2=", "cat3=c"}));
    EXPECT_EQ(list.selectedKey, "cat1");
    EXPECT_EQ(list.undecipherableNames, 1);

    const CategoryList garbage = ParseCategoryList("OK\n1\n1,not base64!", 0);
    EXPECT_EQ(Tabs(garbage), (std::vector<std::string>{"cat1="}));
    EXPECT_EQ(garbage.undecipherableNames, 1);
}

// An empty name field gives an empty caption and is not counted as undecipherable.
TEST_F(ParseCategoryListTest, AnEmptyNameIsAnEmptyCipherText) {
    const CategoryList list = ParseCategoryList("OK\n1\n1,", 0);
    EXPECT_EQ(Tabs(list), (std::vector<std::string>{"cat1="}));
    EXPECT_EQ(list.undecipherableNames, 0);
}

TEST_F(ParseCategoryListTest, AHugeCountOnAShortAnswerStopsAtTheEnd) {
    // A count of 2147483647 with one line stops at the end of the answer and gives Truncated,
    // keeping the one tab.
    const CategoryList list = ParseCategoryList(Sealed("OK\n2147483647\n1,{a}"), 0);
    EXPECT_EQ(list.status, CategoryListStatus::Truncated);
    EXPECT_EQ(Tabs(list), (std::vector<std::string>{"cat1=a"}));
}

// What the server writes, the client reads back, in order and with the first
// category selected.
TEST_F(ParseCategoryListTest, ReadsBackWhatTheWriterWrote) {
    const std::string work = EncryptText("업무, 회사");
    const std::string home = EncryptText("집");
    const std::string last = EncryptText("끝");
    // The comma inside the first name is hidden inside its cipher text, so it does not split the
    // line. The largest int32 index reads back unchanged.
    const std::vector<CategoryLine> lines = {{12, work}, {3, home}, {2147483647, last}};
    const std::string answer = WriteCategoryList(lines);
    const CategoryList list = ParseCategoryList(answer, 0);
    EXPECT_EQ(list.status, CategoryListStatus::Complete);
    EXPECT_EQ(Tabs(list),
              (std::vector<std::string>{"cat12=업무, 회사", "cat3=집", "cat2147483647=끝"}));
    EXPECT_EQ(list.selectedKey, "cat12");

    // An empty list is written with a count of 0, and reading that back gives NoCount, not
    // Complete.
    EXPECT_EQ(WriteCategoryList({}), "OK\n0");
    EXPECT_EQ(ParseCategoryList(WriteCategoryList({}), 0).status, CategoryListStatus::NoCount);
}

}  // namespace
}  // namespace fav

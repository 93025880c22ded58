/*
 * Checks ParseChromiumBookmarks and ReadChromiumBookmarks, which turn Chromium's JSON bookmarks
 * file into an ImportedTree. Each root under "roots" becomes a top-level folder in order, "url"
 * nodes become sites, "folder" nodes nest, and a node of any other type goes to the unreadable
 * list with the name of its enclosing folder. Results are compared through TreeLines, which prints
 * a folder as "[name]" and a site as "name <url>", indented two spaces per level. Roots are shown
 * by role rather than stored name, and text that is not a bookmarks object gives a tree that is
 * not ok and holds no items.
 */
#include "exchange/chromium_reader.h"

#include <gtest/gtest.h>

#include "exchange_test_support.h"

namespace fav {
namespace {

using testing::ScratchFolder;
using testing::TreeLines;
using testing::WriteBytes;

// The shape Chromium writes, trimmed of most ids and dates.
constexpr std::string_view kBookmarks = R"json({
   "checksum": "0123456789abcdef0123456789abcdef",
   "roots": {
      "bookmark_bar": {
         "children": [ {
            "date_added": "13300000000000000", "guid": "a", "id": "5",
            "name": "네이버", "type": "url", "url": "https://www.naver.com/"
         }, {
            "children": [ {
               "id": "7", "name": "Tom \u0026 Jerry", "type": "url",
               "url": "https://example.com/?a=1&b=2"
            }, {
               "children": [ ], "id": "8", "name": "빈 폴더", "type": "folder"
            } ],
            "id": "6", "name": "개발", "type": "folder"
         }, {
            "id": "9", "name": "separator?", "type": "weird"
         } ],
         "date_added": "13300000000000000", "id": "1", "name": "북마크바", "type": "folder"
      },
      "other": {
         "children": [ { "id": "10", "name": "", "type": "url", "url": "javascript:void(0)" } ],
         "id": "2", "name": "기타 북마크", "type": "folder"
      },
      "synced": { "children": [ ], "id": "3", "name": "모바일 북마크", "type": "folder" }
   },
   "version": 1
})json";

// The empty "synced" root does not appear, while the empty nested folder "빈 폴더" does; the site
// with an empty name prints as its indent, a space and the address.
TEST(ParseChromiumBookmarks, RootsBecomeTopLevelFoldersInOrder) {
    const ImportedTree tree = ParseChromiumBookmarks(kBookmarks);
    ASSERT_TRUE(tree.ok()) << tree.error;
    EXPECT_EQ(TreeLines(tree.items), (std::vector<std::string>{
                                         "[북마크바]",
                                         "  네이버 <https://www.naver.com/>",
                                         "  [개발]",
                                         "    Tom & Jerry <https://example.com/?a=1&b=2>",
                                         "    [빈 폴더]",
                                         "[기타 북마크]",
                                         "   <javascript:void(0)>",
                                     }));
    // The node of an unknown type, named with the folder it was in.
    ASSERT_EQ(tree.unreadable.size(), 1u);
    // The place is the enclosing folder's shown name, so a root's role name applies here too.
    EXPECT_EQ(tree.unreadable[0].where, "북마크바");
    EXPECT_EQ(tree.unreadable[0].name, "separator?");
}

// A root keeps its stored name only when that name is neither its key, empty, nor the English
// default: "other" stored as "내가 붙인 이름" is kept, while "Other bookmarks" becomes "기타 북마크".
TEST(ParseChromiumBookmarks, NamesRootsByTheirRolesAndKeepsOtherNames) {
    struct Case {
        const char* key;
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {"bookmark_bar", "bookmark_bar", "북마크바"},
        {"other", "other", "기타 북마크"},
        {"synced", "synced", "모바일 북마크"},
        {"bookmark_bar", "", "북마크바"},
        {"bookmark_bar", "Bookmarks bar", "북마크바"},
        {"other", "Other bookmarks", "기타 북마크"},
        {"synced", "Mobile bookmarks", "모바일 북마크"},
        {"bookmark_bar", "북마크바", "북마크바"},
        {"other", "내가 붙인 이름", "내가 붙인 이름"},
    };
    for (const Case& c : cases) {
        // Each root gets one site, since an empty root would yield no item to inspect.
        const std::string json = std::string(R"({"roots": {")") + c.key + R"(": {"name": ")" +
                                 c.stored +
                                 R"(", "type": "folder", "children": [
            {"name": "a", "type": "url", "url": "https://a.example/"}]}}})";
        const ImportedTree tree = ParseChromiumBookmarks(json);
        ASSERT_EQ(tree.items.size(), 1u) << json;
        EXPECT_EQ(tree.items[0].name, c.shown) << c.key << " " << c.stored;
    }
}

// A profile's file as Chromium lays it out, with English root names.
TEST(ReadChromiumBookmarks, ReadsAFileWrittenAsChromiumWritesIt) {
    // The file sits in the folder named by EXCHANGE_FIXTURES and uses English root names.
    const ImportedTree tree =
        ReadChromiumBookmarks(std::filesystem::path(EXCHANGE_FIXTURES) / "Bookmarks");
    ASSERT_TRUE(tree.ok()) << tree.error;
    std::vector<std::string> lines = TreeLines(tree.items);
    ASSERT_EQ(lines.size(), 9u);
    // The fifth line holds a very long address; its length is checked by count and the line is
    // replaced, so the comparison below stays readable.
    EXPECT_EQ(lines[4].size(), std::string("    긴 주소 <>").size() + 5070);
    lines[4] = "(long)";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[북마크바]",
                         "  네이버 <https://www.naver.com>",
                         "  [개발]",
                         "    cppreference <https://en.cppreference.com/w/>",
                         "(long)",
                         "[기타 북마크]",
                         "  설정 <chrome://settings/>",
                         "[모바일 북마크]",
                         "  다음 <https://m.daum.net/>",
                     }));
}

// Rejected shapes: empty text, "roots" as an array, cut-off JSON and a top-level array; none of
// them may leave partial items behind.
TEST(ParseChromiumBookmarks, RefusesWhatIsNotABookmarksFile) {
    for (const std::string_view text :
         {std::string_view(""), std::string_view("{\"roots\": [1, 2]}"),
          std::string_view("{\"roots\": {"), std::string_view("[]")}) {
        const ImportedTree tree = ParseChromiumBookmarks(text);
        EXPECT_FALSE(tree.ok()) << text;
        EXPECT_TRUE(tree.items.empty()) << text;
    }
}

// Two items come back, the bookmark bar and "기타 북마크", because the empty synced root is left out; a
// missing file gives a tree that is not ok.
TEST(ReadChromiumBookmarks, ReadsTheFileOrSaysItCannot) {
    ScratchFolder folder;
    WriteBytes(folder / "Bookmarks", kBookmarks);
    EXPECT_EQ(ReadChromiumBookmarks(folder / "Bookmarks").items.size(), 2u);
    const ImportedTree missing = ReadChromiumBookmarks(folder / "없는 파일");
    EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace fav

#include "exchange/bookmark_html_reader.h"

#include <gtest/gtest.h>

#include "exchange_test_support.h"
#include "service/code_page.h"

namespace fav {
namespace {

using testing::ScratchFolder;
using testing::TreeLines;
using testing::WriteBytes;

// The layout browsers export: <DT> and <p> never closed, entities in names
// and addresses, a description after an item, an empty folder, a folder
// holding only a nested list, and the toolbar flag.
constexpr std::string_view kExport = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file.
     It will be read and overwritten.
     DO NOT EDIT! -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3 ADD_DATE="1700000000" PERSONAL_TOOLBAR_FOLDER="true">북마크바</H3>
    <DL><p>
        <DT><A HREF="https://www.naver.com/" ADD_DATE="1700000000">네이버</A>
        <DT><A HREF="https://example.com/?a=1&amp;b=2" ICON="data:image/png;base64,AAAA">Tom &amp; Jerry &lt;3 &#xD55C;&nbsp;글</A>
        <DD>A description that is no item
        <DT><H3>개발</H3>
        <DL><p>
            <DT><A HREF="https://github.com/">GitHub</A>
            <DT><H3>빈 폴더</H3>
            <DL><p>
            </DL><p>
        </DL><p>
        <DT><A HREF="javascript:alert(1)">북마클릿</A>
    </DL><p>
    <DT><A HREF="https://www.daum.net/">
        다음
    </A>
    <HR>
    <DT><A>주소 없는 링크</A>
</DL><p>
)html";

TEST(ParseBookmarkHtml, ReadsTheTreeOfARealExport) {
    const ImportedTree tree = ParseBookmarkHtml(kExport);
    ASSERT_TRUE(tree.ok()) << tree.error;
    EXPECT_EQ(TreeLines(tree.items),
              (std::vector<std::string>{
                  "[북마크바]",
                  "  네이버 <https://www.naver.com/>",
                  "  Tom & Jerry <3 한\u00A0글 <https://example.com/?a=1&b=2>",
                  "  [개발]",
                  "    GitHub <https://github.com/>",
                  "    [빈 폴더]",
                  "  북마클릿 <javascript:alert(1)>",
                  "다음 <https://www.daum.net/>",
              }));
}

TEST(ParseBookmarkHtml, ConvertsTheDeclaredCharset) {
    // Internet Explorer exported in the ANSI code page under this name.
    const std::string ansi = Utf8ToCp949(
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ks_c_5601-1987\">\r\n"
        "<DL><p>\r\n<DT><H3>즐겨찾기 모음</H3>\r\n<DL><p>\r\n"
        "<DT><A HREF=\"http://www.naver.com/\">네이버 - 똠방각하</A>\r\n</DL><p>\r\n</DL><p>\r\n");
    EXPECT_EQ(TreeLines(ParseBookmarkHtml(ansi).items),
              (std::vector<std::string>{"[즐겨찾기 모음]",
                                        "  네이버 - 똠방각하 <http://www.naver.com/>"}));

    // No declaration and not UTF-8: CP949 is the guess on a Korean system.
    const std::string undeclared = Utf8ToCp949("<DL><DT><A HREF=\"http://a/\">한글</A></DL>");
    EXPECT_EQ(TreeLines(ParseBookmarkHtml(undeclared).items),
              (std::vector<std::string>{"한글 <http://a/>"}));

    // A declaration iconv does not know: the bytes decide.
    EXPECT_EQ(TreeLines(ParseBookmarkHtml("<meta charset=\"x-nonsense\"><DL><DT><A "
                                          "HREF=\"http://a/\">한글</A></DL>")
                            .items),
              (std::vector<std::string>{"한글 <http://a/>"}));
}

TEST(ParseBookmarkHtml, OtherTagsCommentsAndStrayBracketsDoNotDisturbTheItems) {
    const ImportedTree tree = ParseBookmarkHtml(
        "<!-- <DT><A HREF=\"http://commented/\">no</A> -->\n"
        "<DL><p><DT><A HREF=\"http://a/?x=>y\">a < b <b>굵게</b> <span>끝</span></A>\n"
        "<div><DT><H3>폴더 <i>이름</i></H3><DL><p><DT><A HREF='http://c/'>c</A></DL></div>\n"
        "</DL>");
    EXPECT_EQ(TreeLines(tree.items), (std::vector<std::string>{
                                         "a < b 굵게 끝 <http://a/?x=>y>",
                                         "[폴더 이름]",
                                         "  c <http://c/>",
                                     }));
}

TEST(ParseBookmarkHtml, DeepNestingKeepsEveryItem) {
    // A parser that nests unclosed <DT> tags runs out of depth past a few
    // hundred items; every one of these 2000 must arrive at the top level.
    std::string html = "<DL><p>\n";
    for (int i = 0; i < 2000; ++i)
        html += "<DT><A HREF=\"http://s" + std::to_string(i) + ".example/\">s" + std::to_string(i) +
                "</A>\n";
    const ImportedTree tree = ParseBookmarkHtml(html);
    ASSERT_EQ(tree.items.size(), 2000u);
    EXPECT_EQ(tree.items.back().name, "s1999");

    // Folders nested 300 deep: nothing is lost, the deepest land in the
    // folder at the depth limit.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<DT><H3>f" + std::to_string(i) + "</H3><DL><p>";
    deep += "<DT><A HREF=\"http://deep/\">deep</A>";
    const ImportedTree nested = ParseBookmarkHtml(deep);
    const BookmarkCounts counts = CountBookmarks(nested.items);
    EXPECT_EQ(counts.folders, 300);
    EXPECT_EQ(counts.sites, 1);
}

TEST(ParseBookmarkHtml, HostileNestingNeitherCrashesNorHangs) {
    // Hundreds of thousands of open elements: the parser recurses per level.
    std::string html;
    for (int i = 0; i < 200000; ++i)
        html += "<DL><DT><b>";
    html += "<A HREF=\"http://x/\">x</A>";
    const ImportedTree tree = ParseBookmarkHtml(html);
    EXPECT_EQ(CountBookmarks(tree.items).sites, 1);
}

TEST(ReadBookmarkHtml, ReadsAFileOrSaysItCannot) {
    ScratchFolder folder;
    WriteBytes(folder / "bookmarks.html", kExport);
    EXPECT_EQ(ReadBookmarkHtml(folder / "bookmarks.html").items.size(), 2u);
    EXPECT_FALSE(ReadBookmarkHtml(folder / "none.html").ok());
    WriteBytes(folder / "plain.txt", "just some words");
    EXPECT_FALSE(ReadBookmarkHtml(folder / "plain.txt").ok());
}

}  // namespace
}  // namespace fav

/*
 * Tests the export side. BookmarksFromFavorites joins the window's tree description with SiteList
 * records to build a Bookmark tree, and ExportUrlFolder and ExportBookmarkHtml write that tree as
 * a folder of shortcut files or as one bookmark HTML file. The round trips read the output back
 * with ReadUrlFolder and ReadBookmarkHtml and compare the result through TreeLines. The remaining
 * tests pin file naming by SafeFileName, the consent needed to write into an existing folder, how
 * a partial failure is reported, and refusal to write through links placed inside the export
 * folder.
 */
#include <gtest/gtest.h>

#include "exchange/bookmark_html_reader.h"
#include "exchange/export_writers.h"
#include "exchange/favorites_export_tree.h"
#include "exchange/url_folder_reader.h"
#include "exchange/url_shortcut.h"
#include "exchange_test_support.h"

namespace fav {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::TreeLines;
using testing::WriteBytes;

// A category as the main window holds it: the tree's description and SiteList.
struct Category {
    FavoriteTree tree;
    SiteInfos sites;

    void Folder(const std::string& key, const std::string& parent, const std::string& name) {
        tree.Append(TreeNode{key, parent, name, NodeImage::ClosedFolder, false});
    }
    // A site needs both a tree node and a SiteList record under the same key.
    // BookmarksFromFavorites joins the two by that key, and a node without a record is dropped.
    void Site(const std::string& key, const std::string& parent, const std::string& name,
              const std::string& url) {
        tree.Append(TreeNode{key, parent, name, NodeImage::Site, false});
        const SiteInfos::Record record = sites.Add(key);
        record->sitename = name;
        record->url = url;
    }
};

// Covers two levels of nesting, an empty folder, a name with HTML special characters and addresses
// holding & and non-ASCII text, so both writers must handle escaping and non-ASCII input.
Category SampleCategory() {
    Category category;
    category.Site("site1", "root", "네이버", "https://www.naver.com/");
    category.Folder("fld1", "root", "개발");
    category.Site("site2", "fld1", "C++ <reference> & \"docs\"",
                  "https://en.cppreference.com/w/?a=1&b=2");
    category.Folder("fld2", "fld1", "위키");
    category.Site("site3", "fld2", "대한민국", "https://ko.wikipedia.org/wiki/대한민국");
    category.Folder("fld3", "root", "빈 폴더");
    category.Site("site4", "root", "다음", "https://www.daum.net/");
    return category;
}

TEST(BookmarksFromFavorites, TakesTheTreeAndSiteListInOrder) {
    Category category = SampleCategory();
    // A node whose record is gone is left out.
    category.tree.Append(TreeNode{"site9", "root", "유령", NodeImage::Site, false});
    // The expected order is the order of the Append calls, not a sorted one: site1 comes before
    // fld1 and site4 comes last.
    EXPECT_EQ(TreeLines(BookmarksFromFavorites(category.tree, category.sites)),
              (std::vector<std::string>{
                  "네이버 <https://www.naver.com/>",
                  "[개발]",
                  "  C++ <reference> & \"docs\" <https://en.cppreference.com/w/?a=1&b=2>",
                  "  [위키]",
                  "    대한민국 <https://ko.wikipedia.org/wiki/대한민국>",
                  "[빈 폴더]",
                  "다음 <https://www.daum.net/>",
              }));
}

TEST(SafeFileName, MakesAnyNameAFileNameOnBothSystems) {
    struct Case {
        const char* name;
        const char* safe;
    };
    const Case cases[] = {
        {"네이버 | 메인", "네이버 _ 메인"},
        {"a/b\\c:d*e?f\"g<h>i", "a_b_c_d_e_f_g_h_i"},
        {"..hidden", "hidden"},
        {"trailing. . ", "trailing"},
        {"", "이름 없음"},
        {"...", "이름 없음"},
        {"CON", "CON_"},
        {"lpt1.txt", "lpt1.txt_"},
        {"line\nbreak", "line_break"},
        {"console", "console"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFileName(c.name), c.safe) << c.name;
    // Long names are cut at a character boundary.
    std::string longName;
    // 150 copies of a three-byte UTF-8 character make 450 bytes. The cut must fit in 200 bytes and
    // be a multiple of 3, so no character is split.
    for (int i = 0; i < 150; ++i)
        longName += "가";
    const std::string cut = SafeFileName(longName);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_EQ(cut.size() % 3, 0u);
}

TEST(ExportUrlFolder, WritesSafeUniqueNamesAndLeavesNoTemporaryFile) {
    ScratchFolder pc;
    // "Mail" and the two "mail" sites collide when case is ignored, so the later two become "mail
    // (2)" and "mail (3)". The folder "Mail" keeps its name beside "Mail.url" because the
    // extension tells them apart.
    const std::vector<Bookmark> items = {
        Bookmark::Site("Mail", "http://a/"),
        Bookmark::Site("mail", "http://b/"),
        Bookmark::Site("mail", "http://c/"),
        Bookmark::Site("a/b", "http://d/한"),
        Bookmark::Folder("Mail", {Bookmark::Site("x", "http://e/")}),
    };
    const auto target = pc / "VANTIK Favorite";
    const ExportResult result = ExportUrlFolder(items, target, false);
    ASSERT_TRUE(result.ok()) << result.error;
    // The site count includes x inside the folder: four at the top plus one.
    EXPECT_EQ(result.sites, 5);
    EXPECT_EQ(result.folders, 1);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target))
        names.push_back(std::filesystem::relative(entry.path(), target).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Mail", "Mail.url", "Mail/x.url", "a_b.url",
                                               "mail (2).url", "mail (3).url"}));
    // A shortcut file is the [InternetShortcut] section header and a URL line, both ending in
    // CRLF.
    EXPECT_EQ(ReadBytes(target / "mail (2).url"), "[InternetShortcut]\r\nURL=http://b/\r\n");
    // Non-ASCII text in the address is written percent-encoded. starts_with leaves room for
    // further lines after the URL line.
    EXPECT_TRUE(ReadBytes(target / "a_b.url")
                    .starts_with("[InternetShortcut]\r\nURL=http://d/%ED%95%9C\r\n"));
}

TEST(ExportUrlFolder, AnExistingFolderIsKeptUnlessTheUserAgrees) {
    ScratchFolder pc;
    const auto target = pc / "VANTIK Favorite";
    WriteBytes(target / "네이버.url", "old");
    WriteBytes(target / "mine.txt", "the user's own file");
    const std::vector<Bookmark> items = {Bookmark::Site("네이버", "https://www.naver.com/")};

    EXPECT_TRUE(ExportFolderExists(target));
    // Without consent the export stops before writing anything and sets targetExists so the caller
    // can ask the user; the old file keeps its content.
    const ExportResult refused = ExportUrlFolder(items, target, false);
    EXPECT_TRUE(refused.targetExists);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(ReadBytes(target / "네이버.url"), "old");

    // With consent only the export's own names are overwritten, and the user's mine.txt is left
    // alone.
    const ExportResult agreed = ExportUrlFolder(items, target, true);
    ASSERT_TRUE(agreed.ok()) << agreed.error;
    EXPECT_EQ(ParseUrlShortcut(ReadBytes(target / "네이버.url")), "https://www.naver.com/");
    EXPECT_EQ(ReadBytes(target / "mine.txt"), "the user's own file");
}

TEST(ExportUrlFolder, AFileThatCannotTakeItsNameIsReportedAndNoTemporaryFileStays) {
    ScratchFolder pc;
    const auto target = pc / "out";
    // A folder already holds the name the second file needs.
    std::filesystem::create_directories(target / "b.url" / "inside");
    const ExportResult result =
        ExportUrlFolder({Bookmark::Site("a", "http://a/"), Bookmark::Site("b", "http://b/"),
                         Bookmark::Site("c", "http://c/")},
                        target, true);
    // Files are written in tree order: a succeeds, b fails on the folder squatting its name and
    // stops the export, and c never appears, so sites counts only a.
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("b.url"), std::string::npos) << result.error;
    EXPECT_EQ(result.sites, 1);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(target))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The file renamed before the failure is whole; the rest never appear.
    EXPECT_EQ(names, (std::vector<std::string>{"a.url", "b.url"}));
    EXPECT_EQ(ReadBytes(target / "a.url"), "[InternetShortcut]\r\nURL=http://a/\r\n");
}

// Shortcut folders keep no order, so both sides are compared folders first,
// then by name, as the reader lists them.
void SortLikeAFolder(std::vector<Bookmark>& items) {
    // Folders sort before sites, then names sort in byte order; stable_sort keeps the original
    // order of equal names.
    std::stable_sort(items.begin(), items.end(), [](const Bookmark& a, const Bookmark& b) {
        return a.isFolder() != b.isFolder() ? a.isFolder() : a.name < b.name;
    });
    for (Bookmark& item : items)
        SortLikeAFolder(item.children);
}

TEST(Export, UrlFolderReadsBackAsTheSameTree) {
    const Category category = SampleCategory();
    std::vector<Bookmark> items = BookmarksFromFavorites(category.tree, category.sites);
    ScratchFolder pc;
    ASSERT_TRUE(ExportUrlFolder(items, pc / "export", false).ok());

    ImportedTree back = ReadUrlFolder(pc / "export");
    ASSERT_TRUE(back.ok());
    // The file name of a site holding characters a file name cannot is cleaned.
    items[1].children[0].name = SafeFileName(items[1].children[0].name);
    SortLikeAFolder(items);
    EXPECT_EQ(TreeLines(back.items), TreeLines(items));
}

TEST(Export, BookmarkHtmlReadsBackExactlyAndHasTheBrowsersLayout) {
    const Category category = SampleCategory();
    const std::vector<Bookmark> items = BookmarksFromFavorites(category.tree, category.sites);
    ScratchFolder pc;
    const auto file = pc / "favorites.html";
    // 1700000000 is used for every ADD_DATE and LAST_MODIFIED, so the expected text below can be
    // matched exactly.
    const ExportResult result = ExportBookmarkHtml(items, "내 즐겨찾기", file, 1700000000);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.sites, 4);
    // The three folders include the empty one.
    EXPECT_EQ(result.folders, 3);

    const ImportedTree back = ReadBookmarkHtml(file);
    ASSERT_TRUE(back.ok());
    // Unlike a shortcut folder, the HTML file keeps order and names, so the read-back tree equals
    // the input tree exactly, with no sorting.
    EXPECT_EQ(back.items, items);

    const std::string html = ReadBytes(file);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"));
    EXPECT_NE(
        html.find("\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"),
        std::string::npos);
    EXPECT_NE(html.find("\n<TITLE>내 즐겨찾기</TITLE>\n<H1>내 즐겨찾기</H1>\n<DL><p>\n"),
              std::string::npos);
    EXPECT_NE(
        html.find(
            "\n    <DT><A HREF=\"https://www.naver.com/\" ADD_DATE=\"1700000000\">네이버</A>\n"),
        std::string::npos);
    // Each nesting level indents four more spaces, and & < > " are escaped both in the HREF
    // attribute and in the link text.
    EXPECT_NE(
        html.find("\n    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000000\">개발</H3>\n"
                  "    <DL><p>\n"
                  "        <DT><A HREF=\"https://en.cppreference.com/w/?a=1&amp;b=2\" "
                  "ADD_DATE=\"1700000000\">C++ &lt;reference&gt; &amp; &quot;docs&quot;</A>\n"),
        std::string::npos);
    // An empty folder still gets its own opening and closing DL lines.
    EXPECT_NE(html.find(">빈 폴더</H3>\n    <DL><p>\n    </DL><p>\n"), std::string::npos);
    EXPECT_TRUE(html.ends_with(">다음</A>\n</DL><p>\n"));
    // No temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pc.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ExportBookmarkHtml, AFolderThatIsNotThereIsReported) {
    ScratchFolder pc;
    const ExportResult result =
        ExportBookmarkHtml({Bookmark::Site("a", "http://a/")}, "t", pc / "없음" / "a.html", 0);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("북마크 파일을 저장할 수 없습니다"), std::string::npos);
}

// Someone who can write into an existing export folder plants links where
// the export's folders or files go; the export must never write through one.
TEST(ExportUrlFolder, NeverWritesThroughALinkInTheExportFolder) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* link;  // relative to the export folder; "" for the folder itself
        bool toFolder;     // the link names a folder, else a file
        bool refused;      // the export stops with a message
    };
    // The three folder cases are refused, because writing through those links would put files into
    // victim. The two file cases succeed, because the export replaces the link with its own file
    // instead of writing to the link's target.
    const std::vector<Case> cases = {
        {"the export folder itself", "", true, true},
        {"a sub-folder of the export", "Mail", true, true},
        {"a folder below a sub-folder", "Mail/Deep", true, true},
        {"a shortcut's file", "Mail.url", false, false},
        {"a dangling link at a shortcut", "dangling.url", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder pc;
        const fs::path target = pc / "Export";
        const fs::path victim = pc / "victim";
        fs::create_directories(victim);
        WriteBytes(victim / "Mail.url", "the victim's own");
        WriteBytes(victim / "keep.txt", "the victim's own");
        const std::string link = c.link;
        // A nested link needs its real parent folders made first. Otherwise the export folder is
        // made, or, when the link is the export folder itself, only its parent, so the link can
        // take that path.
        if (!link.empty() && link.find('/') != std::string::npos)
            fs::create_directories(target / fs::path(link).parent_path());
        else
            fs::create_directories(link.empty() ? pc.path() : target);
        const fs::path at = link.empty() ? target : target / link;
        // The dangling link points at a name missing from victim, so following it would create a
        // new file there. The other file link points at keep.txt, so following it would overwrite
        // that file.
        if (c.toFolder)
            fs::create_directory_symlink(victim, at);
        else if (link == "dangling.url")
            fs::create_symlink(victim / "made-by-export.url", at);
        else
            fs::create_symlink(victim / "keep.txt", at);

        // Mail.url, dangling.url, Mail and Mail/Deep are exactly the names the cases put links at.
        const std::vector<Bookmark> items = {
            Bookmark::Site("Mail", "http://a/"),
            Bookmark::Site("dangling", "http://b/"),
            Bookmark::Folder("Mail",
                             {Bookmark::Site("x", "http://e/"),
                              Bookmark::Folder("Deep", {Bookmark::Site("y", "http://f/")})}),
        };
        const ExportResult result = ExportUrlFolder(items, target, true);
        // A refusal must happen exactly in the cases marked refused, and its message must mention
        // the link.
        EXPECT_EQ(!result.ok(), c.refused) << result.error;
        if (c.refused) {
            EXPECT_NE(result.error.find("링크"), std::string::npos) << result.error;
        }

        // Nothing was written into the folder the link points at.
        std::vector<std::string> victimFiles;
        for (const auto& entry : fs::directory_iterator(victim))
            victimFiles.push_back(entry.path().filename().string());
        std::sort(victimFiles.begin(), victimFiles.end());
        EXPECT_EQ(victimFiles, (std::vector<std::string>{"Mail.url", "keep.txt"}));
        EXPECT_EQ(ReadBytes(victim / "Mail.url"), "the victim's own");
        EXPECT_EQ(ReadBytes(victim / "keep.txt"), "the victim's own");
        if (!c.refused) {
            // A link at a file's name is replaced by the file, never followed.
            EXPECT_FALSE(fs::is_symlink(at));
            // Reaching Mail/Deep/y.url shows that the export went on through the whole tree after
            // replacing the link.
            EXPECT_EQ(ParseUrlShortcut(ReadBytes(target / "Mail" / "Deep" / "y.url")), "http://f/");
        }
    }
}

}  // namespace
}  // namespace fav

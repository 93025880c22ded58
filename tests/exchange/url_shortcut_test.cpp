/*
 * Tests reading and writing Windows internet shortcut (.url) files and importing a folder tree of
 * them. ParseUrlShortcut takes a file's raw bytes in any of several encodings and returns the URL
 * value of the InternetShortcut section. It prefers the UTF-7 value of the .W section when that
 * value decodes strictly, and otherwise falls back to the plain line. RenderUrlShortcut's output
 * is parsed back to check the round trip. ReadUrlFolder is run on a scratch folder written to disk
 * with the shared test helpers.
 */
#include "exchange/url_shortcut.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "exchange/search_text.h"
#include "exchange/url_folder_reader.h"
#include "exchange_test_support.h"
#include "service/code_page.h"

namespace fav {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::TreeLines;
using testing::WriteBytes;

// Test texts are BMP only, so one UTF-16 unit per character.
std::string Utf16Le(std::string_view utf8, bool withMark) {
    // Each code point is written as its low byte, then its high byte, so 'A' (0x41) becomes 41 00.
    // The optional FF FE prefix is the byte-order mark. This is only right below U+10000.
    std::string out = withMark ? std::string("\xFF\xFE", 2) : std::string();
    for (const char32_t c : DecodeUtf8(utf8)) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The bytes of one file and the address expected from it, or nullopt when none may be found.
struct ShortcutCase {
    const char* what;
    std::string bytes;
    std::optional<std::string> url;
};

class ParseUrlShortcutTest : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(ParseUrlShortcutTest, FindsTheAddress) {
    EXPECT_EQ(ParseUrlShortcut(GetParam().bytes), GetParam().url) << GetParam().what;
}

// Sections before and after InternetShortcut must be skipped, so the BASEURL line never becomes
// the address.
const std::string kInternetExplorerShape =
    "[DEFAULT]\r\nBASEURL=http://base.example/\r\n"
    "[InternetShortcut]\r\nURL=http://www.naver.com/\r\nIDList=\r\nHotKey=0\r\n"
    "IconIndex=1\r\n[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,2\r\n";

// Section order does not decide. A clean .W value wins even after the plain line, and a damaged
// one loses even when it comes first. "+-" stands for a literal plus sign. Leading NUL and control
// bytes give nullopt rather than a partial address.
INSTANTIATE_TEST_SUITE_P(
    Files, ParseUrlShortcutTest,
    ::testing::Values(
        ShortcutCase{"Internet Explorer's own layout, other sections ignored",
                     kInternetExplorerShape, "http://www.naver.com/"},
        ShortcutCase{"CP949 bytes",
                     Utf8ToCp949("[InternetShortcut]\r\nURL=http://한국.kr/검색\r\n"),
                     "http://한국.kr/검색"},
        ShortcutCase{"UTF-8 with a mark, LF lines",
                     "\xEF\xBB\xBF[InternetShortcut]\nURL=http://한국.kr/\n", "http://한국.kr/"},
        ShortcutCase{"UTF-8 without a mark", "[InternetShortcut]\r\nURL=http://한국.kr/\r\n",
                     "http://한국.kr/"},
        ShortcutCase{"UTF-16 with a mark",
                     Utf16Le("[InternetShortcut]\r\nURL=http://위키.org/\r\n", true),
                     "http://위키.org/"},
        ShortcutCase{"UTF-16 without a mark",
                     Utf16Le("[InternetShortcut]\r\nURL=http://a.example/\r\n", false),
                     "http://a.example/"},
        ShortcutCase{"the UTF-7 section wins over the ANSI one",
                     "[InternetShortcut]\r\nURL=http://ko.wikipedia.org/wiki/????\r\n"
                     "[InternetShortcut.W]\r\nURL=http://ko.wikipedia.org/wiki/+swDVXLv8rW0-\r\n",
                     "http://ko.wikipedia.org/wiki/대한민국"},
        ShortcutCase{"a damaged UTF-7 value falls back to the ANSI one",
                     "[InternetShortcut.W]\r\nURL=http://a/+\xFF\xFF-\r\n"
                     "[InternetShortcut]\r\nURL=http://a/plain\r\n",
                     "http://a/plain"},
        ShortcutCase{"UTF-7 with a plus sign and characters beyond the BMP",
                     "[InternetShortcut.W]\r\nURL=http://a/+-1/+2D3eAA-\r\n",
                     "http://a/+1/\xF0\x9F\x98\x80"},
        ShortcutCase{"a run without its closing dash ends at the first other character",
                     "[InternetShortcut.W]\r\nURL=http://a/+swDVXLv8rW0.html\r\n",
                     "http://a/대한민국.html"},
        ShortcutCase{"case of section and key ignored, blanks and quotes trimmed",
                     "[internetshortcut]\r\n  url = \"http://q.example/\"  \r\n",
                     "http://q.example/"},
        ShortcutCase{"URL= of another section is not the address",
                     "[Other]\r\nURL=http://wrong/\r\n[InternetShortcut]\r\nIconIndex=0\r\n",
                     std::nullopt},
        ShortcutCase{"empty value", "[InternetShortcut]\r\nURL=\r\n", std::nullopt},
        ShortcutCase{"not a shortcut at all", std::string("\0\x01\x02garbage", 10), std::nullopt}));

// Values a lenient decoder turns into a wrong address without a word: each
// falls back to the ANSI line.
TEST(ParseUrlShortcut, ABrokenUtf7ValueFallsBackToTheAnsiLine) {
    // Each value must be refused by the UTF-7 decoder as a whole, not repaired or cut short.
    struct Case {
        const char* what;
        const char* utf7;
    };
    const Case cases[] = {
        {"a run cut short: bits left over that are no padding", "http://a/+swDVXLv8rW"},
        {"leftover bits not zero", "http://a/+swDVXLv8rW1-"},
        {"a whole base64 digit left over", "http://a/+AGEA-"},
        {"a lone high surrogate", "http://a/+2D0-"},
        {"a lone low surrogate", "http://a/+3gA-"},
        {"a NUL character", "http://a/+AAA-"},
        {"a DEL character", "http://a/+AH8-"},
        {"a line break", "http://a/+AAo-x"},
        {"a plus sign that opens no run", "http://a/+!"},
        {"a byte beyond ASCII", "http://a/\xEB\x8C\x80"},
        {"a replacement character", "http://a/+//0-"},
    };
    for (const Case& c : cases) {
        // The plain line comes first here, so the fallback is checked in both section orders.
        const std::string file = std::string("[InternetShortcut]\r\nURL=http://a/plain\r\n") +
                                 "[InternetShortcut.W]\r\nURL=" + c.utf7 + "\r\n";
        EXPECT_EQ(ParseUrlShortcut(file), "http://a/plain") << c.what;
    }
}

// Only a non-ASCII address gets the .W section. The plain line keeps an existing %20 as it is, and
// escapes both the UTF-8 bytes and the space, as in %ED%95%9C%20.
TEST(RenderUrlShortcut, WritesCrlfLinesAndPercentEncodesWhatIsNotAscii) {
    EXPECT_EQ(RenderUrlShortcut("http://a.example/x?y=1%20"),
              "[InternetShortcut]\r\nURL=http://a.example/x?y=1%20\r\n");
    // Beyond ASCII: escaped for any reader, exact in UTF-7 for ours and Windows'.
    const std::string korean = RenderUrlShortcut("http://a.example/한 b");
    EXPECT_TRUE(
        korean.starts_with("[InternetShortcut]\r\nURL=http://a.example/%ED%95%9C%20b\r\n"
                           "[InternetShortcut.W]\r\nURL=http://a.example/+"))
        << korean;
    // Parsing prefers the UTF-7 line, so the exact text, with its space, comes back rather than
    // the escaped form.
    EXPECT_EQ(ParseUrlShortcut(korean), "http://a.example/한 b");
}

// Covers a CP949 file name, an upper-case .URL extension, nested folders, a UTF-16 file,
// desktop.ini, a file without an address and a link back to the root. Names drop their extension,
// and folders come before sites at each level.
TEST(ReadUrlFolder, ReadsNamesAndEncodingsOfARealTree) {
    ScratchFolder root;
    // A Korean Windows folder copied as bytes: the file name is CP949.
    WriteBytes(root / "\xB3\xD7\xC0\xCC\xB9\xF6.url",
               "[InternetShortcut]\r\nURL=http://www.naver.com/\r\n");
    WriteBytes(root / "뉴스" / "한겨레.URL",
               Utf8ToCp949("[InternetShortcut]\r\nURL=http://www.hani.co.kr/\r\n"));
    WriteBytes(root / "뉴스" / "깊이" / "wide.url",
               Utf16Le("[InternetShortcut]\r\nURL=http://wide.example/\r\n", true));
    WriteBytes(root / "Apple.url", "[InternetShortcut]\r\nURL=http://apple.example/\r\n");
    WriteBytes(root / "desktop.ini", "[.ShellClassInfo]\r\n");
    WriteBytes(root / "broken.url", "no address here");
    // No "loop" entry appears in the expected tree, so the walk does not follow this link back
    // into the root.
    std::filesystem::create_directory_symlink(root.path(), root / "loop");

    const ImportedTree tree = ReadUrlFolder(root.path());

    ASSERT_TRUE(tree.ok()) << tree.error;
    EXPECT_EQ(TreeLines(tree.items), (std::vector<std::string>{
                                         "[뉴스]",
                                         "  [깊이]",
                                         "    wide <http://wide.example/>",
                                         "  한겨레 <http://www.hani.co.kr/>",
                                         "Apple <http://apple.example/>",
                                         "네이버 <http://www.naver.com/>",
                                     }));
    // desktop.ini is neither an item nor a failure; only broken.url is reported.
    ASSERT_EQ(tree.unreadable.size(), 1u);
    EXPECT_EQ(tree.unreadable[0].name, "broken.url");
    EXPECT_EQ(tree.unreadable[0].reason, ImportFailureReason::Unreadable);
}

TEST(ReadUrlFolder, AMissingFolderIsAnErrorForTheUser) {
    ScratchFolder root;
    // The folder does not exist. The error text is shown to the user and must name the favorites
    // folder in Korean.
    const ImportedTree tree = ReadUrlFolder(root / "없음");
    EXPECT_FALSE(tree.ok());
    EXPECT_NE(tree.error.find("즐겨찾기 폴더"), std::string::npos);
}

}  // namespace
}  // namespace fav

/*
 * Checks the site search over a fixed table of sites: which sites a query finds and in what rank
 * order, how a result limit trims that ranking, how the searchable list is built from a favorites
 * tree and its site records, and that prepared search text keeps its two forms equally long. The
 * parameterized cases share one SiteSearch built from Sites(), map each returned index back
 * through sites() to a key, and compare the whole ordered list.
 */
#include "exchange/site_search.h"

#include <gtest/gtest.h>

#include "exchange/search_text.h"

namespace fav {
namespace {

// Fields by position: key, name, URL, keyword, folder path. The names cover composed and
// conjoining-jamo Hangul, full-width Latin, Greek, Cyrillic, a sharp s and a percent-escaped URL.
std::vector<SearchableSite> Sites() {
    return {
        {"site1", "네이버", "https://www.naver.com/", "포털", "", 0, ""},
        {"site2", "네이버 메일", "https://mail.naver.com/", "", "메일", 0, ""},
        {"site3", "넥슨", "https://www.nexon.com/", "게임", "놀이", 0, ""},
        {"site4", "다음", "https://www.daum.net/", "portal", "", 0, ""},
        {"site5", "GitHub", "https://github.com/", "코드 저장소", "개발", 0, ""},
        {"site6", "Ünïcode Straße", "https://unicode.org/", "", "개발", 0, ""},
        {"site7", "ＦＵＬＬ width", "https://full.example/", "", "", 0, ""},
        {"site8", "\u1112\u1161\u11AB\u1100\u1173\u11AF 자모", "https://nfd.example/", "", "", 0,
         ""},
        {"site9", "Αθήνα Москва", "https://world.example/", "", "", 0, ""},
        {"site10", "search naver", "https://example.com/?q=%ED%95%9C", "", "", 0, ""},
    };
}

// One table row; an empty key list means the query must find nothing.
struct SearchCase {
    const char* query;
    std::vector<const char*> keys;  // in the expected order
};

class SiteSearchTest : public ::testing::TestWithParam<SearchCase> {
protected:
    // Function-local static, so the index is built once, on first use, and shared by every case of
    // the suite.
    static const SiteSearch& Search() {
        static const SiteSearch search(Sites());
        return search;
    }
};

TEST_P(SiteSearchTest, FindsTheExpectedSitesInOrder) {
    std::vector<std::string> keys;
    // Find returns positions into sites(), so they are turned into keys before comparing.
    for (const std::size_t i : Search().Find(GetParam().query))
        keys.push_back(Search().sites()[i].key);
    EXPECT_EQ(keys, std::vector<std::string>(GetParam().keys.begin(), GetParam().keys.end()))
        << "query: " << GetParam().query;
}

// Rank example: "naver" finds site10 first because its name contains the word, then site1 and
// site2 only through their URLs. "넹" matches 네이버 because its last syllable is read as 네 plus ㅇ
// still in composition, and ㅇ starts 이. "넥이" finds nothing because 넥 is not the last syllable.
INSTANTIATE_TEST_SUITE_P(
    Table, SiteSearchTest,
    ::testing::Values(
        // Korean names: name starts first, then name contains, then keyword, then URL.
        SearchCase{"네이버", {"site1", "site2"}}, SearchCase{"메일", {"site2"}},
        SearchCase{"naver", {"site10", "site1", "site2"}},
        // Initial consonants, alone and mixed with syllables.
        SearchCase{"ㄴㅇㅂ", {"site1", "site2"}}, SearchCase{"ㄴㅇㅂ ㅁㅇ", {"site2"}},
        SearchCase{"네ㅇ", {"site1", "site2"}}, SearchCase{"ㄷㅇ", {"site4"}},
        SearchCase{"ㄱㅇ", {"site3"}},  // keyword 게임
        // The last syllable may still be in composition.
        SearchCase{"네", {"site1", "site2", "site3"}}, SearchCase{"넥", {"site3"}},
        SearchCase{"넹", {"site1", "site2"}}, SearchCase{"다음", {"site4"}},
        // A syllable in the middle of the query is exact.
        SearchCase{"넥이", {}},
        // Case: ASCII, Latin, Greek, Cyrillic, full-width letters.
        SearchCase{"GITHUB", {"site5"}}, SearchCase{"ÜNÏCODE", {"site6"}},
        SearchCase{"strasse", {}}, SearchCase{"STRASSE", {}}, SearchCase{"straße", {"site6"}},
        SearchCase{"αθ", {"site9"}}, SearchCase{"МОСКВА", {"site9"}}, SearchCase{"full", {"site7"}},
        SearchCase{"ｆｕｌｌ", {"site7"}},
        // Decomposed Hangul in a name matches composed queries.
        SearchCase{"한글", {"site8"}}, SearchCase{"ㅎㄱ", {"site8"}},
        // URL and keyword.
        SearchCase{"daum.net", {"site4"}}, SearchCase{"PORTAL", {"site4"}},
        SearchCase{"포털", {"site1"}}, SearchCase{"저장", {"site5"}},
        SearchCase{"%ed%95", {"site10"}},
        // Folder paths are shown, not searched; blank queries find nothing.
        SearchCase{"개발", {}}, SearchCase{"   ", {}}, SearchCase{"", {}}, SearchCase{"zzz", {}}));

// A limit must return the leading entries of the unlimited ranking, not just any two matches.
TEST(SiteSearch, LimitKeepsTheBestResults) {
    const SiteSearch search(Sites());
    // "n" occurs in several names and URLs, so the unlimited list holds more than two.
    const auto all = search.Find("n");
    const auto two = search.Find("n", 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(std::equal(two.begin(), two.end(), all.begin()));
}

// The two names, "abc" and "def", sit side by side in the index, and neither query may find a
// match across them.
TEST(SiteSearch, NoMatchSpansTwoSites) {
    // The end of one name and the start of the next must not join.
    const SiteSearch search({{"a", "abc", "", "", "", 0, ""}, {"b", "def", "", "", "", 0, ""}});
    EXPECT_TRUE(search.Find("cd").empty());
    EXPECT_TRUE(search.Find("c d").empty());
}

// site3 has no record, so it is dropped. The results follow tree order, with site2 first although
// its record was added second. A folder path joins folder names from the root down with '/', and a
// site at the root gets an empty path.
TEST(SearchableSitesFrom, GivesEachSiteItsFolderPathInTreeOrder) {
    FavoriteTree tree;
    SiteInfos sites;
    tree.Append({"fld1", "root", "포털", NodeImage::ClosedFolder, false});
    tree.Append({"fld2", "fld1", "국내", NodeImage::ClosedFolder, false});
    tree.Append({"site2", "fld2", "네이버", NodeImage::Site, false});
    tree.Append({"site1", "root", "구글", NodeImage::Site, false});
    tree.Append({"site3", "root", "기록 없음", NodeImage::Site, false});
    for (const char* key : {"site1", "site2"}) {
        const auto record = sites.Add(key);
        record->sitename = std::string(key) + " 이름";
        record->url = "http://" + std::string(key) + "/";
        record->keyword = "k";
    }
    const std::vector<SearchableSite> found = SearchableSitesFrom(tree, sites);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].key, "site2");
    EXPECT_EQ(found[0].name, "site2 이름");
    EXPECT_EQ(found[0].folderPath, "포털/국내");
    EXPECT_EQ(found[1].key, "site1");
    EXPECT_EQ(found[1].folderPath, "");
}

// The inputs include full-width letters, a capital whose lowercase takes a different number of
// bytes, invalid bytes and Greek.
TEST(PrepareSearchText, KeepsBothFormsTheSameLength) {
    for (const char* text : {"네이버 Mail", "ＡＢＣ", "İstanbul", "\xFF\xFE broken", "Ωmega"}) {
        const SearchText prepared = PrepareSearchText(text);
        EXPECT_EQ(prepared.folded.size(), prepared.initials.size()) << text;
    }
    // Each syllable becomes its three-byte initial consonant and Latin letters are lowercased, so
    // both forms stay 14 bytes long.
    EXPECT_EQ(PrepareSearchText("네이버 Mail").initials, "ㄴㅇㅂ mail");
}

}  // namespace
}  // namespace fav

/*
 * Tests PrepareImport, which flattens a bookmark tree into ordered steps, each carrying a parent
 * index and a subtree end, with parents before children. It keeps only web addresses as normalized
 * by WebAddressOf, fills in names for unnamed items, and records each item it leaves out as a
 * failure with its folder path. Given an ImportTarget, it merges folders of the same name into the
 * existing category and skips addresses the category already holds. CleanFileName is checked as
 * well.
 */
#include "exchange/import_plan.h"

#include <gtest/gtest.h>

#include "model/file_name_clean.h"
#include "model/web_address.h"

namespace fav {
namespace {

TEST(CleanFileName, ReplacesEachCharacterAFileNameCannotHold) {
    // The question mark is not among the characters this cleaner replaces, so it stays.
    EXPECT_EQ(CleanFileName(R"(a\b/c:d*e"f>g<h|i?j)"), "a_b_c_d_e_f_g_h_i?j");
    EXPECT_EQ(CleanFileName("네이버: 검색/메일"), "네이버_ 검색_메일");
}

TEST(ImportedAddresses, KeepsWebAddressesOnly) {
    struct Case {
        const char* url;
        bool kept;
    };
    // Surrounding spaces, tabs and line breaks are trimmed, a bare host is accepted, and among
    // schemes only http and https with a host are kept.
    const Case cases[] = {
        {"http://a.example/", true},
        {"HTTPS://A.EXAMPLE/x", true},
        {"  https://a/  ", true},
        {"\t\r\nhttp://a.example/\r\n", true},
        {" \t\r\n", false},
        {"\nhttp://\t", false},
        // What no browser opens from a bookmark is not imported.
        {"ftp://files.example/", false},
        {"file:///home/me/a.html", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"place:sort=8", false},
        {"chrome://settings", false},
        {"about:blank", false},
        {"", false},
        {"http://", false},
        {"www.example.com", true},
        {"mailto:me@example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebAddressOf(c.url).has_value(), c.kept) << c.url;
}

TEST(PrepareImport, SendsParentsFirstInTreeOrderWithNamesAsTheFileGaveThem) {
    const std::vector<Bookmark> tree = {
        Bookmark::Folder(
            "북마크바",
            {
                Bookmark::Site("네이버 | 메인", "https://www.naver.com/"),
                Bookmark::Site(R"(뉴스: "오늘")", "https://news.example/"),
                Bookmark::Site("bookmarklet", "javascript:void(0)"),
                Bookmark::Folder("A/B", {Bookmark::Site("", " http://deep.example/a:b ")}),
                Bookmark::Folder("", {}),
            }),
        Bookmark::Site("줄\n바꿈\t이름", "x.example/x.html"),
        Bookmark::Site("smart", "place:folder=TOOLBAR"),
    };
    const ImportPlan plan = PrepareImport(tree);

    struct Expected {
        bool isFolder;
        std::string name;
        std::string url;
        long parent;
        std::size_t subtreeEnd;
    };
    const std::vector<Expected> expected = {
        {true, "북마크바", "", -1, 6},
        {false, "네이버 | 메인", "https://www.naver.com/", 0, 2},
        {false, R"(뉴스: "오늘")", "https://news.example/", 0, 3},
        {true, "A/B", "", 0, 5},
        {false, "http://deep.example/a:b", "http://deep.example/a:b", 3, 5},
        {true, "새 폴더", "", 0, 6},
        {false, "줄 바꿈 이름", "http://x.example/x.html", -1, 7},
    };
    ASSERT_EQ(plan.steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ImportStep& step = plan.steps[i];
        EXPECT_EQ(step.isFolder, expected[i].isFolder) << i;
        EXPECT_EQ(step.name, expected[i].name) << i;
        EXPECT_EQ(step.url, expected[i].url) << i;
        EXPECT_EQ(step.parent, expected[i].parent) << i;
        EXPECT_EQ(step.subtreeEnd, expected[i].subtreeEnd) << i;
    }
    EXPECT_EQ(plan.folders, 3);
    EXPECT_EQ(plan.sites, 4);
    // skippedUrls counts the javascript: and place: sites, which are not counted in sites.
    EXPECT_EQ(plan.skippedUrls, 2);
}

TEST(PrepareImport, NamesWhatItLeavesOut) {
    const ImportPlan plan = PrepareImport({Bookmark::Folder(
        "도구", {Bookmark::Site("js", "javascript:x"),
                 Bookmark::Folder("안", {Bookmark::Site("smart", "place:sort=8")})})});
    ASSERT_EQ(plan.failures.size(), 2u);
    EXPECT_EQ(plan.failures[0].reason, ImportFailureReason::NotWebAddress);
    // where is the slash-joined folder path of the item left out.
    EXPECT_EQ(plan.failures[0].where, "도구");
    EXPECT_EQ(plan.failures[0].name, "js");
    EXPECT_EQ(plan.failures[1].where, "도구/안");
    EXPECT_EQ(plan.failures[1].url, "place:sort=8");
}

// The user's category as an import into its folder 7 ("브라우저") finds it:
//   [브라우저] 7 / [뉴스] 8 / 한겨레 <http://www.hani.co.kr/>
//   네이버 <https://www.naver.com/> at the top
ImportTarget ExistingCategory() {
    ImportTarget target;
    target.folder = 7;
    // Folders are given as id, parent id and name, with 0 as the category top. The import goes
    // into folder 7, so a top-level 뉴스 matches folder 8 under 7, not folder 9 at the top.
    target.folders = {{7, 0, "브라우저"}, {8, 7, "뉴스"}, {9, 0, "뉴스"}};
    target.siteUrls = {"http://www.hani.co.kr/", "https://www.naver.com/"};
    return target;
}

TEST(PrepareImport, IntoAFolderFillsFoldersOfTheSameNameAndSkipsAddressesThere) {
    const std::vector<Bookmark> tree = {
        Bookmark::Folder("뉴스", {Bookmark::Site("한겨레", "HTTP://WWW.HANI.CO.KR"),
                                  Bookmark::Site("경향", "https://www.khan.co.kr/")}),
        Bookmark::Folder("포털", {Bookmark::Site("네이버", "https://www.naver.com:443/#top")}),
        Bookmark::Folder("새것", {Bookmark::Site("다음", "https://www.daum.net/"),
                                  Bookmark::Site("네이버", "https://www.naver.com")}),
        Bookmark::Folder("빈 폴더"),
        Bookmark::Site("위키", "https://ko.wikipedia.org/"),
    };
    const ImportPlan plan = PrepareImport(tree, ExistingCategory());

    struct Expected {
        bool isFolder;
        std::string name;
        long parent;
        std::int32_t existingParent;
    };
    // 뉴스 is there under 브라우저: 경향 goes into folder 8. 포털 would hold
    // nothing new and is not made. 새것 is made for 다음 alone.
    const std::vector<Expected> expected = {
        {false, "경향", -1, 8},   {true, "새것", -1, 7},  {false, "다음", 1, 0},
        {true, "빈 폴더", -1, 7}, {false, "위키", -1, 7},
    };
    ASSERT_EQ(plan.steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.steps[i].isFolder, expected[i].isFolder) << i;
        EXPECT_EQ(plan.steps[i].name, expected[i].name) << i;
        EXPECT_EQ(plan.steps[i].parent, expected[i].parent) << i;
        EXPECT_EQ(plan.steps[i].existingParent, expected[i].existingParent) << i;
    }
    // A step's where indexes folderPaths, so 다음 is reported inside the newly made 새것.
    EXPECT_EQ(plan.folderPaths[plan.steps[2].where], "새것");
    // The three duplicates are 한겨레, which differs by case and a missing slash, 네이버 in 포털, which
    // adds a port and a fragment, and 네이버 in 새것. An address counts as already there anywhere in
    // the category, not only in the matching folder.
    EXPECT_EQ(plan.duplicates, 3);
    ASSERT_EQ(plan.failures.size(), 3u);
    for (const ImportFailure& failure : plan.failures)
        EXPECT_EQ(failure.reason, ImportFailureReason::AlreadyThere);
    EXPECT_EQ(plan.failures[0].where, "뉴스");
    EXPECT_EQ(plan.failures[1].where, "포털");
    EXPECT_EQ(plan.failures[2].where, "새것");
    EXPECT_EQ(plan.sites, 3);
    // Only folders that are made are counted: 새것 and 빈 폴더. 뉴스 is reused and 포털 is not made.
    EXPECT_EQ(plan.folders, 2);
}

TEST(PrepareImport, ASecondImportOfTheSameTreeSendsNothing) {
    const std::vector<Bookmark> tree = {
        Bookmark::Folder("북마크바",
                         {Bookmark::Site("네이버", "https://www.naver.com/"),
                          Bookmark::Folder("개발", {Bookmark::Site("위키", "https://wiki/")})}),
    };
    // As the first import stored it in the top of its category.
    ImportTarget target;
    target.folders = {{3, 0, "북마크바"}, {5, 3, "개발"}};
    target.siteUrls = {"https://www.naver.com/", "https://wiki/"};
    const ImportPlan plan = PrepareImport(tree, target);
    // Every folder matches by name and every address is already there, so no step remains.
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_EQ(plan.duplicates, 2);
}

TEST(PrepareImport, ANewCategoryKeepsTheSameAddressTwice) {
    const ImportPlan plan =
        PrepareImport({Bookmark::Site("a", "http://a/"), Bookmark::Site("a again", "HTTP://A")});
    // Without a target nothing counts as already there, even when the same address appears twice
    // in the file.
    EXPECT_EQ(plan.sites, 2);
    EXPECT_EQ(plan.duplicates, 0);
}

TEST(PrepareImport, ADeepTreeNeedsNoDeepStack) {
    std::vector<Bookmark> tree(1, Bookmark::Folder("f"));
    Bookmark* at = &tree[0];
    // Builds a chain of 2000 nested folders ending in one leaf, deep enough that one call per
    // level would be a burden.
    for (int i = 1; i < 2000; ++i) {
        at->children.push_back(Bookmark::Folder("f"));
        at = &at->children[0];
    }
    at->children.push_back(Bookmark::Site("leaf", "http://leaf/"));
    const ImportPlan plan = PrepareImport(tree);
    // 2000 folder steps plus the leaf. The leaf's parent is the innermost folder, step 1999, and
    // the outermost folder spans all 2001 steps.
    ASSERT_EQ(plan.steps.size(), 2001u);
    EXPECT_EQ(plan.steps.back().parent, 1999);
    EXPECT_EQ(plan.steps.front().subtreeEnd, 2001u);
}

}  // namespace
}  // namespace fav

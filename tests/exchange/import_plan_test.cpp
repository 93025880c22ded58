#include "exchange/import_plan.h"

#include <gtest/gtest.h>

#include "model/file_name_clean.h"

namespace fav {
namespace {

TEST(CleanFileName, ReplacesEachCharacterAFileNameCannotHold) {
    EXPECT_EQ(CleanFileName(R"(a\b/c:d*e"f>g<h|i?j)"), "a_b_c_d_e_f_g_h_i?j");
    EXPECT_EQ(CleanFileName("네이버: 검색/메일"), "네이버_ 검색_메일");
}

TEST(IsImportableUrl, KeepsWebAndFileAddressesOnly) {
    struct Case {
        const char* url;
        bool kept;
    };
    const Case cases[] = {
        {"http://a.example/", true},
        {"HTTPS://A.EXAMPLE/x", true},
        {"  https://a/  ", true},
        {"ftp://files.example/", true},
        {"file:///home/me/a.html", true},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"place:sort=8", false},
        {"chrome://settings", false},
        {"about:blank", false},
        {"", false},
        {"http://", false},
        {"www.example.com", false},
        {"mailto:me@example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsImportableUrl(c.url), c.kept) << c.url;
}

TEST(PrepareImport, SendsParentsFirstInTreeOrderWithCleanedNames) {
    const std::vector<Bookmark> tree = {
        Bookmark::Folder(
            "북마크바",
            {
                Bookmark::Site("네이버 | 메인", "https://www.naver.com/"),
                Bookmark::Site("bookmarklet", "javascript:void(0)"),
                Bookmark::Folder("A/B", {Bookmark::Site("", " http://deep.example/a:b ")}),
                Bookmark::Folder("", {}),
            }),
        Bookmark::Site("줄\n바꿈\t이름", "file:///tmp/x.html"),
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
        {true, "북마크바", "", -1, 5},
        {false, "네이버 _ 메인", "https://www.naver.com/", 0, 2},
        {true, "A_B", "", 0, 4},
        {false, "http___deep.example_a_b", "http://deep.example/a:b", 2, 4},
        {true, "새 폴더", "", 0, 5},
        {false, "줄 바꿈 이름", "file:///tmp/x.html", -1, 6},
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
    EXPECT_EQ(plan.sites, 3);
    EXPECT_EQ(plan.skippedUrls, 2);
}

TEST(PrepareImport, ADeepTreeNeedsNoDeepStack) {
    std::vector<Bookmark> tree(1, Bookmark::Folder("f"));
    Bookmark* at = &tree[0];
    for (int i = 1; i < 2000; ++i) {
        at->children.push_back(Bookmark::Folder("f"));
        at = &at->children[0];
    }
    at->children.push_back(Bookmark::Site("leaf", "http://leaf/"));
    const ImportPlan plan = PrepareImport(tree);
    ASSERT_EQ(plan.steps.size(), 2001u);
    EXPECT_EQ(plan.steps.back().parent, 1999);
    EXPECT_EQ(plan.steps.front().subtreeEnd, 2001u);
}

}  // namespace
}  // namespace fav

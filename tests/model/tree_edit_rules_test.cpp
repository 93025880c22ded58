/*
 * Tests the key-driven rules behind editing the favorites tree: cleaning a typed file name,
 * telling root, folder and site keys apart, choosing what edit and delete do, deciding a rename,
 * wording the category-removal question, keeping a site record's name in step with its label,
 * reporting a folder, and planning a drag-and-drop. The rules take node keys as plain strings such
 * as "root", "fld7" and "site9" and read the index from the key. This lets the tests feed keys
 * directly without any tree view. The DropRule fixture stands in for the tree with hand-built
 * ancestor lists and a SiteInfos holding records for two sites.
 */
#include "model/tree_edit_rules.h"
#include "model/category_removal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/drop_rule.h"
#include "model/file_name_clean.h"
#include "model/node_keys.h"

namespace fav {
namespace {

// Each of the nine characters in the third case becomes a single underscore. Everything else
// passes through unchanged, including '?', spaces, tabs and Hangul, so "///" becomes exactly
// "___".
TEST(CleanFileName, ReplacesEachForbiddenCharacterAndKeepsKorean) {
    struct Case {
        const char* typed;
        const char* cleaned;
    };
    const Case cases[] = {
        {"", ""},
        {"은행/카드", "은행_카드"},
        {R"(a\b/c:d*e"f>g<h|i)", "a_b_c_d_e_f_g_h_i"},
        {"///", "___"},
        {"뉴스 (2) - 오늘?", "뉴스 (2) - 오늘?"},  // only the listed characters change
        {"tab\there", "tab\there"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanFileName(c.typed), c.cleaned) << c.typed;
}

TEST(KeyKinds, TellRootFoldersAndSitesApart) {
    // Only the exact key "root" is the root, so "root1" is not. The folder and site checks go by
    // prefix, and the empty key is neither.
    EXPECT_TRUE(IsRootKey("root"));
    EXPECT_FALSE(IsRootKey("root1"));
    EXPECT_TRUE(IsFolderKey("fld12"));
    EXPECT_FALSE(IsFolderKey("site12"));
    EXPECT_TRUE(IsSiteKey("site3"));
    EXPECT_FALSE(IsSiteKey("fld3"));
    EXPECT_FALSE(IsFolderKey(""));
}

// Only a selected folder's own index is returned. A site, the root or no selection gives 0, so a
// new folder made while a site is selected is not placed inside that site's folder.
TEST(NewFolderParent, OnlyASelectedFolderIsTheParent) {
    EXPECT_EQ(NewFolderParent("fld7"), 7);
    EXPECT_EQ(NewFolderParent("site9"), 0);  // not the site's folder
    EXPECT_EQ(NewFolderParent("root"), 0);
    EXPECT_EQ(NewFolderParent(""), 0);
}

// The index comes from the key's digits, so "fld15" deletes folder 15. The root is refused for
// both edit and delete rather than ignored.
TEST(EditAndDelete, FollowTheKindOfTheSelectedNode) {
    EXPECT_EQ(EditActionFor(""), EditAction::Nothing);
    EXPECT_EQ(EditActionFor("fld4"), EditAction::LabelEdit);
    EXPECT_EQ(EditActionFor("site4"), EditAction::SiteEditor);
    EXPECT_EQ(EditActionFor("root"), EditAction::RefuseRoot);

    EXPECT_EQ(DeleteTargetFor("").kind, DeleteKind::Nothing);
    EXPECT_EQ(DeleteTargetFor("root").kind, DeleteKind::RefuseRoot);
    const DeleteTarget folder = DeleteTargetFor("fld15");
    EXPECT_EQ(folder.kind, DeleteKind::Folder);
    EXPECT_EQ(folder.idx, 15);
    const DeleteTarget site = DeleteTargetFor("site8");
    EXPECT_EQ(site.kind, DeleteKind::Site);
    EXPECT_EQ(site.idx, 8);
}

// A request is returned only for a folder or site key with a nonzero index, a typed name that is
// not blank, and a name that differs from the current one. The name is sent as typed, uncleaned.
// That is why "a/b" over a current "a_b" counts as a change, and "fld0" and "fldabc" give nothing.
TEST(DecideRename, SendsOnlyAChangedNonBlankNameOfAnItemAsTyped) {
    struct Case {
        const char* key;
        const char* current;
        const char* typed;
        std::optional<RenameRequest> expected;
    };
    const Case cases[] = {
        {"fld5", "새 폴더", "업무/회의", RenameRequest{5, "업무/회의"}},
        {"site9", "뉴스", R"(뉴스: "오늘")", RenameRequest{9, R"(뉴스: "오늘")"}},
        {"fld5", "a_b", "a/b", RenameRequest{5, "a/b"}},  // no longer one name
        {"site9", "네이버", "네이버 검색", RenameRequest{9, "네이버 검색"}},
        {"fld5", "새 폴더", "새 폴더", std::nullopt},       // unchanged
        {"fld5", "새 폴더", "   ", std::nullopt},           // blanks only
        {"fld5", "새 폴더", "", std::nullopt},              // empty
        {"root", "즐겨찾기", "내 즐겨찾기", std::nullopt},  // the root
        {"fld0", "x", "y", std::nullopt},                   // no index
        {"fldabc", "x", "y", std::nullopt},
        {"", "x", "y", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<RenameRequest> got = DecideRename(c.key, c.current, c.typed);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.key << ' ' << c.typed;
        if (got) {
            EXPECT_EQ(got->idx, c.expected->idx);
            EXPECT_EQ(got->name, c.expected->name);
        }
    }
}

TEST(RemoveCategoryQuestion, NamesTheCategoryAndWhatGoesWithIt) {
    FavoriteTree tree;
    ASSERT_TRUE(tree.Append({"fld1", "root", "은행", NodeImage::OpenFolder, true}));
    ASSERT_TRUE(tree.Append({"fld2", "fld1", "카드", NodeImage::OpenFolder, true}));
    ASSERT_TRUE(tree.Append({"site3", "fld2", "국민카드", NodeImage::Site, false}));
    // Folders and sites are counted across the whole tree, nested ones included. Here fld1 and
    // fld2 give 2 folders, and site3 inside fld2 gives 1 site.
    EXPECT_EQ(CountCategoryItems(tree).folders, 2);
    EXPECT_EQ(CountCategoryItems(tree).sites, 1);
    const struct {
        std::optional<CategoryCounts> counts;
        const char* question;
    } cases[] = {
        {CategoryCounts{2, 1},
         "'뉴스: \"오늘\"' 카테고리와 그 안의 폴더 2개, 사이트 1개를 모두 삭제하시겠습니까?\n"
         "삭제한 것은 되돌릴 수 없습니다."},
        {CategoryCounts{0, 0},
         "'뉴스: \"오늘\"' 카테고리를 삭제하시겠습니까? 카테고리는 비어 있습니다."},
        {std::nullopt,
         "'뉴스: \"오늘\"' 카테고리와 그 안의 폴더, 사이트들을 모두 삭제하시겠습니까?\n"
         "삭제한 것은 되돌릴 수 없습니다."},
    };
    // The category name is quoted in single quotes with its inner double quotes kept. Known counts
    // are spelled out, zero counts say the category is empty, and unknown counts get a generic
    // wording.
    for (const auto& c : cases)
        EXPECT_EQ(RemoveCategoryQuestion(R"(뉴스: "오늘")", c.counts), c.question);
}

// Only a site key with an existing record is renamed. A missing record, a folder key or a null
// collection each leave the name as it was and add no record, so Count stays 1.
TEST(RenameSiteRecord, TheSiteRecordFollowsTheLabel) {
    SiteInfos sites;
    sites.Add("site3")->sitename = "old";
    RenameSiteRecord(&sites, "site3", "new");
    EXPECT_EQ(sites.item("site3")->sitename, "new");
    RenameSiteRecord(&sites, "site4", "x");  // no record
    RenameSiteRecord(&sites, "fld3", "x");   // folders have none
    RenameSiteRecord(nullptr, "site3", "x");
    EXPECT_EQ(sites.item("site3")->sitename, "new");
    EXPECT_EQ(sites.Count(), 1);
}

// The index is given only for a folder key and only outside an import.
TEST(FolderToReport, FoldersOnlyAndNeverDuringAnImport) {
    EXPECT_EQ(FolderToReport("fld6", false), 6);
    EXPECT_EQ(FolderToReport("fld6", true), std::nullopt);
    EXPECT_EQ(FolderToReport("root", false), std::nullopt);
    EXPECT_EQ(FolderToReport("site6", false), std::nullopt);
}

// Folder A (1) holds folder B (2) holding site b (5); folder A' (3) at the top
// has the same name as A; site s (4) at the top.
class DropRule : public ::testing::Test {
protected:
    // Only the two sites get records, with idx set to match their keys. Folders need no record for
    // PlanDrop.
    DropRule() {
        for (int idx : {4, 5}) {
            auto record = sites.Add(SiteKey(idx));
            record->idx = idx;
        }
    }
    // The target's ancestors are built by hand to match the tree described above. fld2 lies under
    // fld1, site5 under fld2 and fld1, any other non-root target lies directly under root, and
    // root or no target has none. PlanDrop uses this list to refuse dropping a node below itself.
    std::optional<MoveRequest> Drop(const char* drag, const char* target) const {
        std::vector<std::string> ancestors;
        const std::string t = target;
        if (t == "fld2" || t == "site5")
            ancestors = t == "fld2" ? std::vector<std::string>{"fld1", "root"}
                                    : std::vector<std::string>{"fld2", "fld1", "root"};
        else if (t != "root" && !t.empty())
            ancestors = {"root"};
        return PlanDrop(drag, target, ancestors, &sites);
    }
    SiteInfos sites;
};

TEST_F(DropRule, PositionsOfEachKindOfTarget) {
    struct Case {
        const char* drag;
        const char* target;
        std::int32_t idx, pos;
    };
    // idx is the dragged node's index. pos is the target key's index, or 0 for the root, so
    // dropping site4 next to site5 gives pos 5. Folder names play no part, which is why A and A'
    // can nest either way.
    const Case cases[] = {
        {"site4", "fld2", 4, 2},   // into a folder, however deep
        {"site4", "root", 4, 0},   // to the top level
        {"site4", "site5", 4, 5},  // next to a site
        {"fld2", "root", 2, 0},    // a folder out of its parent
        {"fld3", "fld1", 3, 1},    // same-named folders nest into each other
        {"fld1", "fld3", 1, 3},   {"fld2", "site4", 2, 4},
    };
    for (const Case& c : cases) {
        const std::optional<MoveRequest> move = Drop(c.drag, c.target);
        ASSERT_TRUE(move.has_value()) << c.drag << " on " << c.target;
        EXPECT_EQ(move->idx, c.idx);
        EXPECT_EQ(move->pos, c.pos);
    }
}

TEST_F(DropRule, RefusesWhatWouldBreakTheTree) {
    // A target is refused when it is the dragged key or has it among its ancestors. The root can
    // never be dragged, empty keys on either side are refused, and a site target is refused once
    // its record is gone.
    EXPECT_FALSE(Drop("fld1", "fld1"));   // on itself
    EXPECT_FALSE(Drop("fld1", "fld2"));   // below itself
    EXPECT_FALSE(Drop("fld1", "site5"));  // anywhere below itself
    EXPECT_FALSE(Drop("root", "fld1"));   // the root is never dragged
    EXPECT_FALSE(Drop("", "fld1"));
    EXPECT_FALSE(Drop("site4", ""));  // nothing under the pointer
    sites.Remove("site5");
    EXPECT_FALSE(Drop("site4", "site5"));  // a site without its record
    EXPECT_FALSE(CanDrag("root"));
    EXPECT_TRUE(CanDrag("fld1"));
    EXPECT_TRUE(CanDrag("site4"));
}

}  // namespace
}  // namespace fav

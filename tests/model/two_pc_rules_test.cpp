// The client's rules for one account on several PCs: what a fresh category
// list asks a PC to reload, the base each change names, the words for
// refusals caused by another PC, and an edit merged with another PC's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/import_survivors.h"
#include "model/favorite_tree.h"
#include "model/shown_revisions.h"
#include "model/site_infos.h"
#include "model/site_merge.h"
#include "model/stale_refusal.h"

namespace fav {
namespace {

// Builds a known category list. Each CategoryRevision reads as {category, name revision, content
// revision}, as the bases below show for {3, 5, 18}. Protection defaults to off, with an empty
// check.
CategoryListRevisions Known(std::int64_t account, std::int64_t list,
                            std::vector<CategoryRevision> categories, std::int64_t protection = 0,
                            std::string check = "") {
    CategoryListRevisions revisions;
    revisions.account = account;
    revisions.categoryList = list;
    revisions.protection = protection;
    revisions.protectionCheck = std::move(check);
    revisions.categories = std::move(categories);
    return revisions;
}

TEST(ShownRevisions, AFreshListAsksForWhatChangedOnly) {
    // Category 3 is the one shown, read at content revision 18. Compare then decides what this PC
    // must reload.
    ShownRevisions shown;
    shown.TakeCategoryList(Known(20, 5, {{3, 5, 18}, {4, 2, 20}}));
    shown.TakeShownList(3, 18, {});
    const struct {
        const char* name;
        CategoryListRevisions fresh;
        bool tabs, tree, protection;
    } cases[] = {
        {"nothing changed", Known(20, 5, {{3, 5, 18}, {4, 2, 20}}), false, false, false},
        {"another category changed", Known(21, 5, {{3, 5, 18}, {4, 2, 21}}), false, false, false},
        {"the shown category changed", Known(21, 5, {{3, 5, 21}, {4, 2, 20}}), false, true, false},
        {"a category was added", Known(21, 21, {{3, 5, 18}, {4, 2, 20}, {9, 21, 21}}), true, false,
         false},
        {"the shown category was renamed", Known(21, 21, {{3, 21, 18}, {4, 2, 20}}), true, false,
         false},
        {"the shown category was removed", Known(21, 21, {{4, 2, 20}}), true, false, false},
        {"protection was turned on", Known(21, 5, {{3, 5, 18}, {4, 2, 20}}, 21, "abc"), false,
         false, true},
    };
    for (const auto& c : cases) {
        // Tabs reload when the list revision moves, which happens on an add, a rename or a
        // removal. The shown tree reloads only when category 3's content moves without a list
        // change. Protection reloads when its revision moves. A change to category 4 alone asks
        // for nothing.
        const FollowSteps steps = shown.Compare(c.fresh, 3);
        EXPECT_EQ(steps.tabs, c.tabs) << c.name;
        EXPECT_EQ(steps.shown, c.tree) << c.name;
        EXPECT_EQ(steps.protection, c.protection) << c.name;
    }
}

TEST(ShownRevisions, AListReadBeforeTheCategoryListIsBehindOnlyWhenItsCategoryMovedOn) {
    ShownRevisions shown;
    // Before any category list is taken, no list counts as behind.
    EXPECT_FALSE(shown.ListBehind(3, std::nullopt)) << "an older service tells nothing newer";
    shown.TakeCategoryList(Known(20, 5, {{3, 5, 18}, {4, 2, 20}}));
    const struct {
        const char* name;
        std::int32_t category;
        std::optional<std::int64_t> listContent;
        bool behind;
    } cases[] = {
        {"the category as read", 3, 18, false},
        {"another PC changed it after the read", 3, 17, true},
        {"a list without its revision", 3, std::nullopt, true},
        {"a category the tabs do not know", 9, 18, true},
        {"another category as read", 4, 20, false},
    };
    // A list is current only when its content revision equals the known one for its category. A
    // different revision, a missing revision or a category absent from the tabs all count as
    // behind.
    for (const auto& c : cases)
        EXPECT_EQ(shown.ListBehind(c.category, c.listContent), c.behind) << c.name;
}

TEST(ShownRevisions, OwnChangesKeepBasesCurrentAndNeverHideAnotherPcsChange) {
    auto sites = std::make_shared<SiteInfos>();
    auto site = std::make_shared<siteinfo>();
    site->idx = 7;
    site->revision = 15;
    sites->Insert("site7", site);
    ShownRevisions shown;
    // Without a category list taken there is no base at all, even though the site record carries
    // revision 15.
    EXPECT_FALSE(shown.ItemBase("site7", sites.get()));  // an older service: no base

    shown.TakeCategoryList(Known(20, 5, {{3, 5, 18}}));
    shown.TakeShownList(3, 18, {{"fld2", 12}});
    // A site's base is its record's revision. A folder's base is the revision given to
    // TakeShownList, and a folder not given there has none.
    EXPECT_EQ(shown.ItemBase("site7", sites.get()), 15);
    EXPECT_EQ(shown.ItemBase("fld2", sites.get()), 12);
    EXPECT_FALSE(shown.ItemBase("fld9", sites.get()));
    EXPECT_EQ(shown.CategoryNameBase(3), 5);
    EXPECT_EQ(shown.CategoryContentBase(3), 18);

    // Right after everything known: the PC knows its own change, nothing to reload.
    shown.NoteOwnChange(3, "fld2", 21, sites.get());
    // The own change at 21 directly follows the known account revision 20, so both the folder base
    // and the account move to 21.
    EXPECT_EQ(shown.ItemBase("fld2", sites.get()), 21);
    EXPECT_EQ(shown.Account(), 21);
    // Content 21 is this PC's own change, so nothing needs reloading.
    EXPECT_FALSE(shown.Compare(Known(21, 5, {{3, 5, 21}}), 3).shown);

    // Another PC changed something at 22: the own change at 23 is the
    // site's, but the category is still to be read.
    shown.NoteOwnChange(3, "site7", 23, sites.get());
    // The site record itself takes the revision of the change.
    EXPECT_EQ(site->revision, 23);
    // 23 does not directly follow 21, since 22 is unread, so the account stays at 21.
    EXPECT_EQ(shown.Account(), 21);
    // Because the account stopped at 21, the fresh content revision 23 still counts as unread, and
    // the shown tree reloads.
    EXPECT_TRUE(shown.Compare(Known(23, 5, {{3, 5, 23}}), 3).shown);
}

TEST(ShownRevisions, AListReadBeforeAnOwnChangeIsBehindEvenBeforeCatchingUp) {
    ShownRevisions shown;
    // With no own change recorded, no list is behind.
    EXPECT_FALSE(shown.BehindOwnChanges(3, 1));  // nothing of its own yet
    shown.TakeCategoryList(Known(20, 5, {{3, 5, 18}, {4, 2, 20}}));
    shown.TakeShownList(3, 18, {});
    // Another PC changed the category at 21, unread; this PC's add is 22 and
    // its place 23: the account stays where the PC caught up.
    shown.NoteOwnChange(3, "fld9", 22, nullptr);
    shown.NoteOwnChange(3, "fld9", 23, nullptr);
    // The other PC's 21 is unread, so neither own change moves the account past 20.
    EXPECT_EQ(shown.Account(), 20);
    const struct {
        const char* name;
        std::int32_t category;
        std::int64_t listed;
        bool behind;
    } cases[] = {
        {"read before the others' change", 3, 18, true},
        {"read between the add and its place", 3, 22, true},
        {"read after the place", 3, 23, false},
        {"read after a later change", 3, 30, false},
        {"another category", 4, 20, false},
    };
    // A list read below category 3's latest own change, 23, is behind: 18 and 22 are, while 23 and
    // 30 are not. Category 4 has no own change, so it is never behind.
    for (const auto& c : cases)
        EXPECT_EQ(shown.BehindOwnChanges(c.category, c.listed), c.behind) << c.name;
}

TEST(StaleRefusal, TheServicesWordsForAnotherPcsChangeAreToldAsSuch) {
    const struct {
        const char* answer;
        StaleRefusal refusal;
    } cases[] = {
        {"ERROR changed elsewhere", StaleRefusal::ChangedElsewhere},
        {"ERROR no such item", StaleRefusal::ItemGone},
        {"ERROR no such site", StaleRefusal::ItemGone},
        {"ERROR no such folder", StaleRefusal::FolderGone},
        {"ERROR no such target", StaleRefusal::TargetGone},
        {"ERROR no such category", StaleRefusal::CategoryGone},
        {"ERROR no such category\nmore", StaleRefusal::CategoryGone},
        {"ERROR no such categoryX", StaleRefusal::None},
        {"ERROR", StaleRefusal::None},
        {"", StaleRefusal::None},
        {"OK", StaleRefusal::None},
        {"ERROR no such id", StaleRefusal::None},
    };
    for (const auto& c : cases) {
        // A refusal is matched only when its phrase ends the answer or is followed by a newline,
        // so "categoryX" matches nothing. Items and sites share ItemGone, and every refusal except
        // None has words to show.
        EXPECT_EQ(StaleRefusalOf(c.answer), c.refusal) << c.answer;
        EXPECT_EQ(StaleRefusalWords(c.refusal).empty(), c.refusal == StaleRefusal::None);
    }
    EXPECT_TRUE(StaleRefusalWords(StaleRefusal::ChangedElsewhere)
                    .starts_with("다른 PC에서 먼저 바뀌었습니다"));
    // Only a vanished category makes the tabs stale. A vanished folder does not.
    EXPECT_TRUE(StaleTabs(StaleRefusal::CategoryGone));
    EXPECT_FALSE(StaleTabs(StaleRefusal::FolderGone));
}

TEST(SiteMerge, KeepsWhatTheUserChangedAndTakesTheRestFromTheService) {
    const SiteEditTexts seen{"이름", "http://a/", "kw", "id", "pw"};
    const SiteEditTexts typed{"이름", "http://a/", "내 키워드", "id", "pw"};
    const SiteEditTexts current{"새 이름", "http://a/", "남의 키워드", "id", "new-pw"};
    // Each field is merged three ways: what the editor showed, what the user typed, and what the
    // service holds now. A field changed only elsewhere is taken over. A field changed by both
    // keeps the typed text and is listed in bothChanged. Here the first and fifth fields are taken
    // over and the third is listed.
    const SiteEditMerge merge = MergeSiteEdit(seen, typed, current);
    EXPECT_EQ(merge.texts, (SiteEditTexts{"새 이름", "http://a/", "내 키워드", "id", "new-pw"}));
    EXPECT_EQ(merge.bothChanged, std::vector<std::string>{"키워드"});
    EXPECT_EQ(merge.takenOver, (std::vector<std::string>{"설명", "비밀번호"}));
    // Nothing changed elsewhere: the typed texts stand as they are.
    EXPECT_EQ(MergeSiteEdit(seen, typed, seen).texts, typed);
}

TEST(ImportSurvivors, CountsWhatAnotherPcRemovedDuringTheImport) {
    ImportPlan plan;
    plan.steps.resize(4);
    plan.steps[0].isFolder = true;  // stored as folder 5, still there
    plan.steps[1].isFolder = true;  // stored as folder 6, removed elsewhere
    // steps 2 and 3: sites 9 (in folder 5) and 10 (in folder 6)
    const std::vector<ImportItemOutcome> outcomes{{ItemOutcome::Stored, 5},
                                                  {ItemOutcome::Stored, 6},
                                                  {ItemOutcome::Stored, 9},
                                                  {ItemOutcome::Stored, 10}};
    FavoriteList after;
    after.framed = true;
    after.tree.Append({"fld5", "root", "f", NodeImage::OpenFolder, true});
    after.tree.Append({"site9", "fld5", "s", NodeImage::Site, false});
    // Stored ids are matched against the tree read afterwards. Folder 6 and site 10 are absent,
    // giving one of each gone.
    ImportSurvivors survivors = CountImportSurvivors(plan, outcomes, after);
    EXPECT_TRUE(survivors.known);
    EXPECT_EQ(survivors.foldersGone, 1);
    EXPECT_EQ(survivors.sitesGone, 1);

    // The category itself went: nothing stayed.
    FavoriteList gone;
    gone.refusal = "ERROR no such category";
    // A category-gone refusal counts every stored step as gone: 2 folders plus 2 sites.
    survivors = CountImportSurvivors(plan, outcomes, gone);
    EXPECT_TRUE(survivors.known);
    EXPECT_EQ(survivors.foldersGone + survivors.sitesGone, 4);

    // No answer: nothing is claimed either way.
    survivors = CountImportSurvivors(plan, outcomes, FavoriteList{});
    // An answer with neither a framed list nor a refusal gives no count.
    EXPECT_FALSE(survivors.known);
    EXPECT_EQ(survivors.foldersGone + survivors.sitesGone, 0);
}

}  // namespace
}  // namespace fav

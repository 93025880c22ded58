// favorite_move_to: a folder or site moved into another category of the
// account with everything below it, in one transaction. Both categories'
// lists and revisions follow, refusals change nothing, and a full category
// takes no more this way than by adds. On both backends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/favorite_list.h"
#include "server_test_support.h"
#include "service/cipher.h"

namespace fav::server::testing {
namespace {

class CategoryMoves : public ServerTestOnBackend {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        RegisterAndLogin("hong");
        from_ = NewCategory("업무");
        to_ = NewCategory("개인");
        ASSERT_GT(from_, 0);
        ASSERT_GT(to_, 0);
    }

    static std::string MoveTo(std::int32_t from, std::int32_t idx, std::int32_t to,
                              std::int32_t pos) {
        return Call(Op::FavoriteMoveTo, {Num(from), Num(idx), Num(to), Num(pos)});
    }
    static std::int64_t ContentRevision(std::int32_t cat) {
        const std::string list = RawList(cat);
        return std::stoll(list.substr(list.find("REV,") + 4));
    }
    std::string Snapshot() const { return RawList(from_) + "|" + RawList(to_); }

    std::int32_t from_ = 0;
    std::int32_t to_ = 0;
};

TEST_P(CategoryMoves, AFolderTakesItsSubtreeToTheRootFolderOrSiteNamed) {
    const std::int32_t folder = NewFolder(from_, 0, "F");
    const std::int32_t inner = NewFolder(from_, folder, "G");
    NewSite(from_, inner, "g1");
    NewSite(from_, folder, "f1");
    NewSite(from_, 0, "stays");
    const std::int32_t a = NewSite(to_, 0, "a");
    const std::int32_t box = NewFolder(to_, 0, "B");
    const std::int32_t b1 = NewSite(to_, box, "b1");
    NewSite(to_, box, "b2");
    const std::int64_t fromBefore = ContentRevision(from_);
    const std::int64_t toBefore = ContentRevision(to_);

    // pos 0: the end of the other category's top level, subtree and all.
    ASSERT_EQ(MoveTo(from_, folder, to_, 0), "OK");
    EXPECT_EQ(Outline(from_), "stays");
    EXPECT_EQ(Outline(to_), "a B[b1 b2] F[G[g1] f1]");
    EXPECT_GT(ContentRevision(from_), fromBefore);
    EXPECT_EQ(ContentRevision(from_), ContentRevision(to_));
    EXPECT_GT(ContentRevision(to_), toBefore);
    // Within the new category it moves as any item of it.
    EXPECT_EQ(Call(Op::FavoriteMove, {Num(to_), Num(inner), "0"}), "OK");
    EXPECT_EQ(Outline(to_), "a B[b1 b2] F[f1] G[g1]");

    // Back, into a folder (its end) and after a site (in that site's folder).
    ASSERT_EQ(MoveTo(to_, inner, from_, 0), "OK");
    const std::int32_t there = NewFolder(from_, 0, "H");
    NewSite(from_, there, "h1");
    ASSERT_EQ(MoveTo(from_, inner, to_, box), "OK");
    EXPECT_EQ(Outline(to_), "a B[b1 b2 G[g1]] F[f1]");
    const std::int32_t stays = List(from_).at(0).idx;
    ASSERT_EQ(MoveTo(from_, stays, to_, b1), "OK");
    EXPECT_EQ(Outline(to_), "a B[b1 stays b2 G[g1]] F[f1]");
    ASSERT_EQ(MoveTo(to_, a, from_, there), "OK");
    EXPECT_EQ(Outline(from_), "H[h1 a]");

    // The original parser reads both lists as whole trees.
    for (const std::int32_t cat : {from_, to_}) {
        const FavoriteList list = ParseFavoriteList(RawList(cat), false);
        EXPECT_TRUE(list.framed);
        EXPECT_EQ(list.skippedLines, 0);
    }
}

// Every refusal leaves both categories as they were, with its own word.
TEST_P(CategoryMoves, RefusalsChangeNothing) {
    const std::int32_t folder = NewFolder(from_, 0, "F");
    const std::int32_t site = NewSite(from_, folder, "s");
    const std::int32_t here = NewFolder(from_, 0, "here");
    NewSite(to_, 0, "t");
    const std::int32_t gone = NewFolder(to_, 0, "gone");
    ASSERT_EQ(Call(Op::FavoriteRemove, {Num(to_), Num(gone)}), "OK");
    const std::string before = Snapshot();
    const struct {
        const char* what;
        std::int32_t from, idx, to, pos;
        const char* answer;
    } cases[] = {
        {"the item is not in the category named", to_, site, from_, 0, "ERROR no such item"},
        {"no such item", from_, 99999, to_, 0, "ERROR no such item"},
        {"no such category", from_, site, to_ + 1000, 0, "ERROR no such category"},
        {"the target is in the first category", from_, site, to_, here, "ERROR no such target"},
        {"the target is gone", from_, site, to_, gone, "ERROR no such target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MoveTo(c.from, c.idx, c.to, c.pos), c.answer);
        EXPECT_EQ(Snapshot(), before);
    }
    // Another user's category is no category of this one, either way.
    RegisterAndLogin("kim");
    const std::int32_t kims = NewCategory("김");
    const std::int32_t kimsSite = NewSite(kims, 0, "k");
    EXPECT_EQ(MoveTo(kims, kimsSite, to_, 0), "ERROR no such category");
    EXPECT_EQ(Outline(kims), "k");
    ASSERT_EQ(Login("hong", "비밀번호 1234"), "OK");
    UseUser("hong");
    EXPECT_EQ(MoveTo(from_, site, kims, 0), "ERROR no such category");
    EXPECT_EQ(Snapshot(), before);
}

// The same category: a plain move, as favorite_move does it.
TEST_P(CategoryMoves, TheSameCategoryIsAPlainMove) {
    const std::int32_t folder = NewFolder(from_, 0, "F");
    const std::int32_t site = NewSite(from_, 0, "s");
    ASSERT_EQ(MoveTo(from_, site, from_, folder), "OK");
    EXPECT_EQ(Outline(from_), "F[s]");
    EXPECT_EQ(MoveTo(from_, folder, from_, site).rfind("ERROR", 0), 0u);  // not below itself
    EXPECT_EQ(Outline(from_), "F[s]");
}

// A move based on the item's revision the PC saw: refused once another PC
// changed the item, with nothing moved; applied with the current one.
TEST_P(CategoryMoves, AStaleMoveIsRefused) {
    const std::int32_t site = NewSite(from_, 0, "s");
    std::int64_t seen = 0;
    for (const ListEntry& entry : List(from_))
        seen = entry.idx == site ? entry.revision : seen;
    ASSERT_EQ(Call(Op::FavoriteRename, {Num(site), EncryptText("theirs")}), "OK");
    const std::string before = Snapshot();
    const std::vector<std::string> values{Num(from_), Num(site), Num(to_), "0"};
    EXPECT_EQ(Service().CallChange(Op::FavoriteMoveTo, values, seen).text,
              "ERROR changed elsewhere");
    EXPECT_EQ(Snapshot(), before);
    std::int64_t current = 0;
    for (const ListEntry& entry : List(from_))
        current = entry.idx == site ? entry.revision : current;
    EXPECT_EQ(Service().CallChange(Op::FavoriteMoveTo, values, current).text, "OK");
    EXPECT_EQ(Outline(to_), "theirs");
}

class CategoryMoveLimit : public CategoryMoves {
protected:
    void Configure(FrontConfig& config) override {
        config.service.itemLimits = {.perCategory = 4, .perUser = 10};
    }
};

// A folder of three into a category holding two: five, past four.
TEST_P(CategoryMoveLimit, AFullCategoryTakesNoSubtreePastItsBound) {
    const std::int32_t folder = NewFolder(from_, 0, "F");
    NewSite(from_, folder, "a");
    NewSite(from_, folder, "b");
    NewSite(to_, 0, "x");
    NewSite(to_, 0, "y");
    const std::string before = Snapshot();
    EXPECT_EQ(MoveTo(from_, folder, to_, 0).rfind("ERROR", 0), 0u);
    EXPECT_EQ(Snapshot(), before);
    // With one gone there is room, and the first category has room again.
    ASSERT_EQ(Call(Op::FavoriteRemove, {Num(to_), Num(List(to_).at(0).idx)}), "OK");
    ASSERT_EQ(MoveTo(from_, folder, to_, 0), "OK");
    EXPECT_EQ(Outline(to_), "y F[a b]");
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(NewSite(from_, 0, "new " + std::to_string(i)), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CategoryMoves, EveryBackend(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, CategoryMoveLimit, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing

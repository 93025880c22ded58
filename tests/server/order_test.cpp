// favorite_move and favorite_set_pos, each case checked through
// the order of favorite_list.
#include <gtest/gtest.h>

#include "server_test_support.h"
#include "service/cipher.h"
#include "service/request_wrappers.h"

namespace fav::server::testing {
namespace {

// Category tree used by most cases:
//   A[a1 a2 B[b1]] s1 s2 C[c1] s3
class Order : public ServerTestOnBackend {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        RegisterAndLogin("hong");
        cat_ = NewCategory("cat");
        A = NewFolder(cat_, 0, "A");
        a1 = NewSite(cat_, A, "a1");
        a2 = NewSite(cat_, A, "a2");
        B = NewFolder(cat_, A, "B");
        b1 = NewSite(cat_, B, "b1");
        s1 = NewSite(cat_, 0, "s1");
        s2 = NewSite(cat_, 0, "s2");
        C = NewFolder(cat_, 0, "C");
        c1 = NewSite(cat_, C, "c1");
        s3 = NewSite(cat_, 0, "s3");
        ASSERT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s1 s2 C[c1] s3");
    }

    std::string Move(std::int32_t idx, std::int32_t pos) {
        return Call(Op::FavoriteMove, {Num(cat_), Num(idx), Num(pos)});
    }
    std::string SetPos(std::int32_t idx, std::int32_t pos) {
        return Call(Op::FavoriteSetPos, {Num(cat_), Num(idx), Num(pos)});
    }
    void ExpectRefusedAndUnchanged(const std::string& answer) {
        EXPECT_FALSE(IsOkAnswer(answer)) << answer;
        EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s1 s2 C[c1] s3");
    }

    std::int32_t cat_ = 0;
    std::int32_t A = 0, a1 = 0, a2 = 0, B = 0, b1 = 0, s1 = 0, s2 = 0, C = 0, c1 = 0, s3 = 0;
};

// ---- favorite_move ----------------------------------------------------------

TEST_P(Order, MoveIntoAFolderGoesToItsEnd) {
    EXPECT_EQ(Move(s1, C), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s2 C[c1 s1] s3");
    EXPECT_EQ(Move(a1, B), "OK");
    EXPECT_EQ(Outline(cat_), "A[a2 B[b1 a1]] s2 C[c1 s1] s3");
}

TEST_P(Order, MoveAFolderWithItsContentIntoAnotherFolder) {
    EXPECT_EQ(Move(C, B), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1 C[c1]]] s1 s2 s3");
}

TEST_P(Order, MoveIntoTheSameFolderGoesToItsEnd) {
    EXPECT_EQ(Move(a1, A), "OK");
    EXPECT_EQ(Outline(cat_), "A[a2 B[b1] a1] s1 s2 C[c1] s3");
}

TEST_P(Order, MoveToZeroGoesToTheEndOfTheTopLevel) {
    EXPECT_EQ(Move(b1, 0), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[]] s1 s2 C[c1] s3 b1");
    EXPECT_EQ(Move(B, 0), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 a2] s1 s2 C[c1] s3 b1 B[]");
}

TEST_P(Order, MoveNextToASiteInTheSameFolder) {
    EXPECT_EQ(Move(s3, s1), "OK");  // upwards
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s1 s3 s2 C[c1]");
    EXPECT_EQ(Move(s1, s2), "OK");  // downwards
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s3 s2 s1 C[c1]");
    EXPECT_EQ(Move(A, s1), "OK");  // a folder next to a site
    EXPECT_EQ(Outline(cat_), "s3 s2 s1 A[a1 a2 B[b1]] C[c1]");
}

TEST_P(Order, MoveNextToASiteInAnotherFolder) {
    EXPECT_EQ(Move(s2, a1), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 s2 a2 B[b1]] s1 C[c1] s3");
    EXPECT_EQ(Move(c1, b1), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 s2 a2 B[b1 c1]] s1 C[] s3");
    EXPECT_EQ(Move(a2, s3), "OK");  // out of a folder, next to a top-level site
    EXPECT_EQ(Outline(cat_), "A[a1 s2 B[b1 c1]] s1 C[] s3 a2");
    EXPECT_EQ(Move(C, b1), "OK");  // a folder next to a site in another folder
    EXPECT_EQ(Outline(cat_), "A[a1 s2 B[b1 C[] c1]] s1 s3 a2");
}

TEST_P(Order, MoveNextToItselfChangesNothing) {
    EXPECT_EQ(Move(s2, s2), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s1 s2 C[c1] s3");
}

TEST_P(Order, AFolderCannotMoveIntoItself) {
    ExpectRefusedAndUnchanged(Move(A, A));
}

TEST_P(Order, AFolderCannotMoveBelowItself) {
    ExpectRefusedAndUnchanged(Move(A, B));
    ExpectRefusedAndUnchanged(Move(A, b1));  // next to a site below it
    ExpectRefusedAndUnchanged(Move(A, a1));
    const std::int32_t D = NewFolder(cat_, B, "D");
    EXPECT_FALSE(IsOkAnswer(Move(A, D)));
    EXPECT_FALSE(IsOkAnswer(Move(B, D)));
    EXPECT_EQ(Move(D, 0), "OK");  // upwards is fine
    EXPECT_EQ(Move(B, C), "OK");  // and into a sibling's subtree
    EXPECT_EQ(Outline(cat_), "A[a1 a2] s1 s2 C[c1 B[b1]] s3 D[]");
}

TEST_P(Order, MoveToAnUnknownTargetIsRefused) {
    ExpectRefusedAndUnchanged(Move(s1, 999999));
    ExpectRefusedAndUnchanged(Move(999999, s1));
    const std::int32_t other = NewCategory("other");
    const std::int32_t elsewhere = NewSite(other, 0, "x");
    ExpectRefusedAndUnchanged(Move(s1, elsewhere));
    ExpectRefusedAndUnchanged(Call(Op::FavoriteMove, {Num(other), Num(s1), "0"}));
}

// ---- favorite_set_pos -------------------------------------------------------

TEST_P(Order, SetPosAfterThePreviousSibling) {
    EXPECT_EQ(SetPos(s3, s1), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s1 s3 s2 C[c1]");
    EXPECT_EQ(SetPos(a1, a2), "OK");
    EXPECT_EQ(Outline(cat_), "A[a2 a1 B[b1]] s1 s3 s2 C[c1]");
}

TEST_P(Order, SetPosAfterASiblingFolderStaysOutsideIt) {
    EXPECT_EQ(SetPos(s3, A), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s3 s1 s2 C[c1]");
    EXPECT_EQ(SetPos(a1, B), "OK");
    EXPECT_EQ(Outline(cat_), "A[a2 B[b1] a1] s3 s1 s2 C[c1]");
}

TEST_P(Order, SetPosOnTheParentMeansFirstInIt) {
    EXPECT_EQ(SetPos(B, A), "OK");
    EXPECT_EQ(Outline(cat_), "A[B[b1] a1 a2] s1 s2 C[c1] s3");
}

TEST_P(Order, SetPosZeroMeansFirstAtTheTop) {
    EXPECT_EQ(SetPos(s3, 0), "OK");
    EXPECT_EQ(Outline(cat_), "s3 A[a1 a2 B[b1]] s1 s2 C[c1]");
    // From inside a folder: to the top level, first.
    EXPECT_EQ(SetPos(b1, 0), "OK");
    EXPECT_EQ(Outline(cat_), "b1 s3 A[a1 a2 B[]] s1 s2 C[c1]");
}

TEST_P(Order, SetPosAfterAnItemInAnotherFolderMovesThere) {
    EXPECT_EQ(SetPos(s1, c1), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s2 C[c1 s1] s3");
    EXPECT_EQ(SetPos(C, a1), "OK");
    EXPECT_EQ(Outline(cat_), "A[a1 C[c1 s1] a2 B[b1]] s2 s3");
}

TEST_P(Order, SetPosRefusals) {
    ExpectRefusedAndUnchanged(SetPos(s1, s1));
    ExpectRefusedAndUnchanged(SetPos(A, b1));  // a folder below itself
    ExpectRefusedAndUnchanged(SetPos(A, B));
    ExpectRefusedAndUnchanged(SetPos(s1, 999999));
    const std::int32_t other = NewCategory("other");
    ExpectRefusedAndUnchanged(SetPos(s1, NewSite(other, 0, "x")));
}

// AddFavoriteItem: the new node is appended, then its position is
// sent as the previous sibling, or the parent when it is the only child.
TEST_P(Order, TheClientsAddThenSetPosKeepsTheAppendedPlace) {
    const std::int32_t s4 = NewSite(cat_, 0, "s4");
    EXPECT_TRUE(SetPosition(Service(), cat_, s4, s3));
    const std::int32_t D = NewFolder(cat_, 0, "D");
    EXPECT_TRUE(SetPosition(Service(), cat_, D, s4));
    const std::int32_t d1 = NewSite(cat_, D, "d1");
    EXPECT_TRUE(SetPosition(Service(), cat_, d1, D));
    const std::int32_t E = NewFolder(cat_, D, "E");
    EXPECT_TRUE(SetPosition(Service(), cat_, E, d1));
    const std::int32_t a3 = NewSite(cat_, A, "a3");
    EXPECT_TRUE(SetPosition(Service(), cat_, a3, B));  // after folder B, whatever it holds
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1] a3] s1 s2 C[c1] s3 s4 D[d1 E[]]");
}

// Each folder is listed before everything below it, also when the folder was
// made after the items moved into it.
TEST_P(Order, FoldersComeBeforeTheirContent) {
    const std::int32_t late = NewFolder(cat_, 0, "late");
    EXPECT_EQ(Move(s1, late), "OK");
    EXPECT_EQ(Move(A, late), "OK");
    EXPECT_EQ(SetPos(late, 0), "OK");
    EXPECT_EQ(Outline(cat_), "late[s1 A[a1 a2 B[b1]]] s2 C[c1] s3");
    const std::vector<ListEntry> list = List(cat_);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0].idx, late);
    EXPECT_EQ(list[1].idx, s1);
    EXPECT_EQ(list[2].idx, A);
    EXPECT_EQ(list[5].idx, B);
    EXPECT_EQ(list[6].idx, b1);
}

TEST_P(Order, RepeatedMovesKeepAConsistentOrder) {
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(Move(s1, s3), "OK");
        ASSERT_EQ(Move(s3, s2), "OK");
        ASSERT_EQ(SetPos(s2, 0), "OK");
    }
    EXPECT_EQ(Outline(cat_), "s2 s3 s1 A[a1 a2 B[b1]] C[c1]");
}

// ---- depth ------------------------------------------------------------------

// Folders reach 64 levels at most: a deeper new folder, or a move or
// set-position that would take a folder's subtree past it, is refused; moves
// that stay within it, and sites in the deepest folder, are taken.
TEST_P(Order, FoldersNestAtMostSixtyFourDeep) {
    std::vector<std::int32_t> chain{A};  // A is on level 1
    while (chain.size() < 64) {
        chain.push_back(NewFolder(cat_, chain.back(), "L" + std::to_string(chain.size() + 1)));
        ASSERT_GT(chain.back(), 0);
    }
    const std::string deeper =
        Call(Op::FavoriteFolderAdd, {Num(cat_), Num(chain.back()), EncryptText("L65")});
    EXPECT_EQ(deeper.rfind("ERROR", 0), 0u) << deeper;
    EXPECT_GT(NewSite(cat_, chain.back(), "deepest site"), 0);
    // C (with a site) fits on level 64, but C holding a folder does not.
    EXPECT_EQ(Move(C, chain[62]), "OK");
    EXPECT_EQ(Move(C, 0), "OK");
    const std::int32_t inner = NewFolder(cat_, C, "inner");
    ASSERT_GT(inner, 0);
    const std::string tooDeep = Move(C, chain[62]);
    EXPECT_EQ(tooDeep.rfind("ERROR", 0), 0u) << tooDeep;
    const std::string afterDeep = SetPos(C, NewSite(cat_, chain[62], "anchor"));
    EXPECT_EQ(afterDeep.rfind("ERROR", 0), 0u) << afterDeep;
    EXPECT_EQ(Move(C, chain[61]), "OK");
    // The chain's own folders still move up and back within the bound.
    EXPECT_EQ(Move(chain[63], chain[61]), "OK");
    EXPECT_EQ(Move(chain[63], chain[62]), "OK");
    // A folder can still not move below itself, however deep.
    const std::string cycle = Move(A, chain[40]);
    EXPECT_EQ(cycle.rfind("ERROR", 0), 0u) << cycle;
}

// Many moves to the same places keep the order a list of the moves gives,
// whatever numbers the positions take.
TEST_P(Order, RepeatedMovesToOnePlaceKeepTheOrder) {
    std::vector<std::int32_t> sites;
    for (int i = 0; i < 30; ++i)
        sites.push_back(NewSite(cat_, C, "x" + std::to_string(i)));
    // Each one in turn right after c1: the last moved comes first after c1.
    for (const std::int32_t site : sites)
        ASSERT_EQ(Move(site, c1), "OK");
    std::string expected = "c1";
    for (int i = 29; i >= 0; --i)
        expected += " x" + std::to_string(i);
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s1 s2 C[" + expected + "] s3");
    // Each one first in its folder, in turn: the last set comes first.
    for (const std::int32_t site : sites)
        ASSERT_EQ(SetPos(site, C), "OK");
    std::string reversed;
    for (int i = 29; i >= 0; --i)
        reversed += "x" + std::to_string(i) + " ";
    EXPECT_EQ(Outline(cat_), "A[a1 a2 B[b1]] s1 s2 C[" + reversed + "c1] s3");
}

INSTANTIATE_TEST_SUITE_P(Backends, Order, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing

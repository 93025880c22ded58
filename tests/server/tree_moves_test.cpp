// The placing rule shared by both backends, on a tree kept in memory: the
// order it leaves against a plain list model, and how many rows it writes,
// which must stay small however many siblings a folder has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "server/storage/tree_moves.h"

namespace fav::server::testing {
namespace {

// One folder's children in memory, with the writes counted.
class FakeTree final {
public:
    struct Row {
        std::int64_t parent = 0;
        std::int64_t sortNo = 0;
    };

    std::vector<TreeChild> Children(std::int64_t, std::int64_t parent, std::int64_t except) {
        std::vector<TreeChild> children;
        for (const auto& [idx, row] : rows_) {
            if (row.parent == parent && idx != except)
                children.push_back({idx, row.sortNo});
        }
        std::sort(children.begin(), children.end(), [](const TreeChild& a, const TreeChild& b) {
            return a.sortNo != b.sortNo ? a.sortNo < b.sortNo : a.idx < b.idx;
        });
        return children;
    }
    std::int64_t EndSortNo(std::int64_t, std::int64_t, std::int64_t last) {
        return last + kSortGap;
    }
    void SetPlace(std::int64_t idx, std::int64_t parent, std::int64_t sortNo) {
        rows_[idx] = {parent, sortNo};
        ++writes_;
    }
    void SetSortNo(std::int64_t idx, std::int64_t sortNo) {
        rows_[idx].sortNo = sortNo;
        ++writes_;
    }

    void Store(std::int64_t idx, std::int64_t sortNo) { rows_[idx] = {1, sortNo}; }
    std::vector<std::int64_t> Order() {
        std::vector<std::int64_t> order;
        for (const TreeChild& child : Children(0, 1, -1))
            order.push_back(child.idx);
        return order;
    }
    long TakeWrites() { return std::exchange(writes_, 0); }

private:
    std::map<std::int64_t, Row> rows_;
    long writes_ = 0;
};

TreeItem ItemOf(std::int64_t idx) {
    return {idx, 7, 1, false};
}

// Random places among many siblings, stored as adds number them and as an
// older server numbered them (1, 2, 3, … without gaps): the order is always
// the model's, and the rows written per move stay few on average.
TEST(PlaceItem, KeepsTheOrderAndWritesFewRowsAmongManySiblings) {
    for (const bool contiguous : {false, true}) {
        SCOPED_TRACE(contiguous ? "numbered without gaps" : "numbered as adds");
        constexpr int kSiblings = 2000;
        constexpr int kMoves = 1000;
        FakeTree tree;
        std::vector<std::int64_t> model;
        for (int i = 1; i <= kSiblings; ++i) {
            tree.Store(i, contiguous ? i : std::int64_t{i} * kSortGap);
            model.push_back(i);
        }
        std::mt19937 random(contiguous ? 11 : 7);
        long writes = 0;
        for (int move = 0; move < kMoves; ++move) {
            const std::int64_t idx = model[random() % model.size()];
            model.erase(std::find(model.begin(), model.end(), idx));
            // Now and then the same spot again and again, the worst case for gaps.
            const std::size_t position = move % 5 == 0 ? 1 : random() % (model.size() + 1);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(position), idx);
            PlaceItem(tree, ItemOf(idx), 1, position);
            writes += tree.TakeWrites();
            ASSERT_EQ(tree.Order(), model) << "after move " << move;
        }
        // Renumbering every sibling behind the place would write about
        // kSiblings / 2 rows a move; spreading a window writes a handful
        // (the first move among siblings without gaps spreads them once).
        EXPECT_LT(writes, long{kMoves} * 20 + kSiblings) << writes;
        std::printf("%ld rows written for %d moves\n", writes, kMoves);
    }
}

TEST(PlaceItem, FirstLastAndAloneTakeOneWrite) {
    FakeTree tree;
    for (int i = 1; i <= 100; ++i)
        tree.Store(i, std::int64_t{i} * kSortGap);
    PlaceItem(tree, ItemOf(50), 1, 0);
    EXPECT_EQ(tree.TakeWrites(), 1);
    EXPECT_EQ(tree.Order().front(), 50);
    PlaceItem(tree, ItemOf(50), 1, kAtEnd);
    EXPECT_EQ(tree.TakeWrites(), 1);
    EXPECT_EQ(tree.Order().back(), 50);
    FakeTree empty;
    PlaceItem(empty, ItemOf(3), 1, 0);
    EXPECT_EQ(empty.TakeWrites(), 1);
    EXPECT_EQ(empty.Order(), std::vector<std::int64_t>{3});
}

}  // namespace
}  // namespace fav::server::testing

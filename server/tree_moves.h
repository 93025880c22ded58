#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "server/favorite_store.h"
#include "server/tree_walk.h"

namespace fav::server {

// An item as the rules for moving it see it.
struct TreeItem {
    std::int64_t idx = 0;
    std::int64_t category = 0;
    std::int64_t parent = 0;
    bool folder = false;
};

// One child of a folder as stored: its key and its current sort number.
struct TreeChild {
    std::int64_t idx = 0;
    std::int64_t sortNo = 0;
};

inline constexpr std::size_t kAtEnd = std::numeric_limits<std::size_t>::max();

// The rules for moving and ordering items, written once so that every
// backend answers a move alike. Each backend runs them inside its own
// transaction over a `Tree` that gives its primitives:
//   std::optional<TreeItem> Find(idx)         the user's item, or nothing
//   std::optional<std::int64_t> ParentOf(idx) any stored item's parent
//   std::vector<TreeChild> Children(cat, parent, except)
//                                             ordered by sort number, then key
//   void SetPlace(idx, parent, sortNo)
//   void SetSortNo(idx, sortNo)

// Puts `item` into `parent` at `position` among the other children (the end
// when position is past them), renumbering only what changes so that a move
// writes few rows.
template <typename Tree>
void PlaceItem(Tree& tree, const TreeItem& item, std::int64_t parent, std::size_t position) {
    std::vector<TreeChild> order = tree.Children(item.category, parent, item.idx);
    position = std::min(position, order.size());
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), TreeChild{item.idx, -1});
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto sortNo = static_cast<std::int64_t>(i + 1);
        if (order[i].idx == item.idx)
            tree.SetPlace(item.idx, parent, sortNo);
        else if (order[i].sortNo != sortNo)
            tree.SetSortNo(order[i].idx, sortNo);
    }
}

// The position just after `sibling` among the children of `parent` other
// than `except`; the end when the sibling is not among them.
template <typename Tree>
std::size_t PositionAfter(Tree& tree, std::int64_t cat, std::int64_t parent, std::int64_t sibling,
                          std::int64_t except) {
    const std::vector<TreeChild> order = tree.Children(cat, parent, except);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].idx == sibling)
            return i + 1;
    }
    return kAtEnd;
}

// `item` of category `cat` moved by `pos`: 0 = to the end of the top level,
// a folder = into it at the end, a site = right after that site in its folder.
template <typename Tree>
StoreResult MoveItem(Tree& tree, std::int64_t cat, const TreeItem& item, std::int64_t pos) {
    if (pos == 0) {
        PlaceItem(tree, item, 0, kAtEnd);
        return {};
    }
    const std::optional<TreeItem> target = tree.Find(pos);
    if (!target || target->category != cat)
        return {StoreCode::NotFound, 0, "no such target"};
    if (target->idx == item.idx && !item.folder)
        return {};  // next to itself: stays
    const auto parentOf = [&tree](std::int64_t idx) { return tree.ParentOf(idx); };
    if (item.folder && InSubtree(target->idx, item.idx, parentOf))
        return {StoreCode::Refused, 0, "a folder cannot move into itself or below itself"};
    if (target->folder)
        PlaceItem(tree, item, target->idx, kAtEnd);
    else
        PlaceItem(tree, item, target->parent,
                  PositionAfter(tree, cat, target->parent, target->idx, item.idx));
    return {};
}

// `item` of category `cat` set by `pos`: its own parent (0 for the top level)
// = first in it; otherwise the item to follow, in that item's folder.
template <typename Tree>
StoreResult SetItemPosition(Tree& tree, std::int64_t cat, const TreeItem& item, std::int64_t pos) {
    if (pos == item.idx)
        return {StoreCode::Refused, 0, "an item cannot follow itself"};
    if (pos == 0 || pos == item.parent) {
        PlaceItem(tree, item, pos, 0);
        return {};
    }
    const std::optional<TreeItem> target = tree.Find(pos);
    if (!target || target->category != cat)
        return {StoreCode::NotFound, 0, "no such target"};
    const auto parentOf = [&tree](std::int64_t idx) { return tree.ParentOf(idx); };
    if (item.folder && InSubtree(target->idx, item.idx, parentOf))
        return {StoreCode::Refused, 0, "a folder cannot move below itself"};
    PlaceItem(tree, item, target->parent,
              PositionAfter(tree, cat, target->parent, target->idx, item.idx));
    return {};
}

}  // namespace fav::server

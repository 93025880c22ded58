#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "server/storage/favorite_store.h"
#include "server/storage/tree_walk.h"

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

// The distance between the sort numbers of items placed at the end, so that
// an item placed between two siblings later usually finds a free number.
inline constexpr std::int64_t kSortGap = 1024;

// The rules for moving and ordering items, written once so that every
// backend answers a move alike. Each backend runs them inside its own
// transaction over a `Tree` that gives its primitives:
//   std::optional<TreeItem> Find(idx)         the user's item, or nothing
//   Ancestry Walk(idx, root)                  one query up from idx (tree_walk.h)
//   int FolderHeight(cat, folder)             levels of folders from `folder`
//                                             down, itself 1, at most
//                                             kMaxFolderLevel + 1
//   std::vector<TreeChild> Children(cat, parent, except)
//                                             ordered by sort number, then key
//   std::int64_t EndSortNo(cat, parent, last) a number after `last`, the
//                                             highest among the children
//   void SetPlace(idx, parent, sortNo)
//   void SetSortNo(idx, sortNo)

// Puts `item` into `parent` at `position` among the other children (the end
// when position is past them). Sort numbers keep gaps: the item takes a free
// number between its neighbours, and only when there is none are the
// siblings before it spread out, in a window that doubles until it finds
// room, so a move rewrites few rows however many siblings it has.
template <typename Tree>
void PlaceItem(Tree& tree, const TreeItem& item, std::int64_t parent, std::size_t position) {
    const std::vector<TreeChild> order = tree.Children(item.category, parent, item.idx);
    position = std::min(position, order.size());
    if (position == order.size()) {
        tree.SetPlace(
            item.idx, parent,
            tree.EndSortNo(item.category, parent, order.empty() ? 0 : order.back().sortNo));
        return;
    }
    const std::int64_t high = order[position].sortNo;
    std::size_t from = position;  // the siblings [from, position) move with the item
    for (;;) {
        const auto count = static_cast<std::int64_t>(position - from + 1);
        const std::int64_t low = from == 0 ? high - (count + 1) * kSortGap : order[from - 1].sortNo;
        if (high - low > count) {
            const std::int64_t step = (high - low) / (count + 1);
            std::int64_t next = low;
            for (std::size_t i = from; i < position; ++i) {
                next += step;
                if (order[i].sortNo != next)
                    tree.SetSortNo(order[i].idx, next);
            }
            tree.SetPlace(item.idx, parent, next + step);
            return;
        }
        from = from > static_cast<std::size_t>(count) ? from - static_cast<std::size_t>(count) : 0;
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

inline const StoreResult kTooDeep{StoreCode::Refused, 0, "folders nested too deep"};

// Ok when a new folder fits into `parent` (0 for the top level) without
// passing kMaxFolderLevel.
template <typename Tree>
StoreResult FolderFitsInto(Tree& tree, std::int64_t parent) {
    if (parent == 0)
        return {};
    const Ancestry up = tree.Walk(parent, -1);
    if (!up.complete || up.level + 1 > kMaxFolderLevel)
        return kTooDeep;
    return {};
}

// Ok when `item` may go into a folder on `parentLevel` (0 for the top
// level): a site always, a folder when its subtree stays within
// kMaxFolderLevel, or, stored deeper before the bound, goes no deeper than
// it is.
template <typename Tree>
StoreResult DepthAllows(Tree& tree, const TreeItem& item, int parentLevel) {
    if (!item.folder)
        return {};
    if (parentLevel + tree.FolderHeight(item.category, item.idx) <= kMaxFolderLevel)
        return {};
    const int currentLevel = item.parent == 0 ? 0 : tree.Walk(item.parent, -1).level;
    if (parentLevel <= currentLevel)
        return {};
    return kTooDeep;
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
    if (item.folder) {
        const Ancestry up = tree.Walk(target->idx, item.idx);
        if (up.Below())
            return {StoreCode::Refused, 0, "a folder cannot move into itself or below itself"};
        const StoreResult depth = DepthAllows(tree, item, target->folder ? up.level : up.level - 1);
        if (depth.code != StoreCode::Ok)
            return depth;
    }
    if (target->folder)
        PlaceItem(tree, item, target->idx, kAtEnd);
    else
        PlaceItem(tree, item, target->parent,
                  PositionAfter(tree, cat, target->parent, target->idx, item.idx));
    return {};
}

// `item` moved out of its category into category `to`, placed there by `pos`
// as MoveItem places it. `relabel()` files the item and everything below it
// under `to`; it runs once every check has passed, before the item is placed.
template <typename Tree, typename Relabel>
StoreResult MoveItemInto(Tree& tree, std::int64_t to, TreeItem item, std::int64_t pos,
                         const Relabel& relabel) {
    std::int64_t parent = 0;
    std::int64_t after = 0;  // the site to follow, or none: the end of `parent`
    if (pos != 0) {
        const std::optional<TreeItem> target = tree.Find(pos);
        if (!target || target->category != to)
            return {StoreCode::NotFound, 0, "no such target"};
        if (item.folder) {
            const Ancestry up = tree.Walk(target->idx, item.idx);
            if (up.Below())  // only in a damaged tree: the target is in another category
                return {StoreCode::Refused, 0, "a folder cannot move into itself or below itself"};
            const StoreResult depth =
                DepthAllows(tree, item, target->folder ? up.level : up.level - 1);
            if (depth.code != StoreCode::Ok)
                return depth;
        }
        parent = target->folder ? target->idx : target->parent;
        after = target->folder ? 0 : target->idx;
    }
    relabel();
    item.category = to;
    PlaceItem(tree, item, parent,
              after == 0 ? kAtEnd : PositionAfter(tree, to, parent, after, item.idx));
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
    if (item.folder) {
        const Ancestry up = tree.Walk(target->idx, item.idx);
        if (up.Below())
            return {StoreCode::Refused, 0, "a folder cannot move below itself"};
        const StoreResult depth = DepthAllows(tree, item, up.level - 1);
        if (depth.code != StoreCode::Ok)
            return depth;
    }
    PlaceItem(tree, item, target->parent,
              PositionAfter(tree, cat, target->parent, target->idx, item.idx));
    return {};
}

}  // namespace fav::server

#pragma once

#include <cstdint>
#include <optional>

namespace fav::server {

// True when `candidate` is `root` or lies below it, walking up through
// `parentOf(idx)`, which gives an item's parent (0 at the top level) or
// nothing for an item that is not stored. A walk far deeper than any tree a
// person builds can only go round a loop in a damaged tree: it counts as
// below, so whatever was asked is refused.
template <typename ParentOf>
bool InSubtree(std::int64_t candidate, std::int64_t root, const ParentOf& parentOf) {
    constexpr int kMaxDepth = 100000;
    std::int64_t current = candidate;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (current == root)
            return true;
        if (current == 0)
            return false;
        const std::optional<std::int64_t> parent = parentOf(current);
        if (!parent)
            return false;
        current = *parent;
    }
    return true;
}

}  // namespace fav::server

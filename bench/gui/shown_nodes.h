#pragma once

// How many nodes a tree of the window holds, for the benchmarks that check
// the tree they timed.

#include "main/favorite_node.h"

namespace fav::bench {

// The nodes at and below `node`, shown or folded away.
inline int NodesFrom(const FavoriteNode& node) {
    int count = 1;
    for (int i = 0; i < node->childCount(); ++i)
        count += NodesFrom(node->child(i));
    return count;
}

}  // namespace fav::bench

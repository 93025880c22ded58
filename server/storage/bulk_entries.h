#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "server/storage/favorite_store.h"
#include "server/storage/item_limits.h"

namespace fav::server {

// The items and list bytes a bulk adds.
inline ItemUsage BulkUsage(const std::vector<BulkEntry>& entries) {
    ItemUsage usage;
    for (const BulkEntry& entry : entries) {
        ++usage.items;
        usage.bytes += ListRowBytes(entry.texts);
    }
    return usage;
}

// The stored folders a bulk adds into (0: the top level), each with how
// many levels of new folders it nests below it: 1 when its new folders all
// go straight into it, 0 when only sites do.
inline std::map<std::int64_t, int> BulkParents(const std::vector<BulkEntry>& entries) {
    std::map<std::int64_t, int> parents;
    std::vector<std::int64_t> root(entries.size(), 0);  // the stored folder each is below
    std::vector<int> level(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BulkEntry& entry = entries[i];
        const std::size_t above = entry.parentEntry;
        root[i] = above == 0 ? entry.parentIndex : root[above - 1];
        int& deepest = parents[root[i]];
        if (!entry.folder)
            continue;
        level[i] = (above == 0 ? 0 : level[above - 1]) + 1;
        deepest = std::max(deepest, level[i]);
    }
    return parents;
}

}  // namespace fav::server

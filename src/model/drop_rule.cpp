/*
 * Decides whether a dragged tree node may be dropped on a target and, if so, which move to
 * request.
 */
#include "model/drop_rule.h"

#include <algorithm>

#include "model/node_keys.h"

namespace fav {

bool CanDrag(std::string_view key) {
    return IsFolderKey(key) || IsSiteKey(key);
}

std::optional<MoveRequest> PlanDrop(std::string_view dragKey, std::string_view targetKey,
                                    std::span<const std::string> targetAncestors,
                                    const SiteInfos* sites) {
    if (!CanDrag(dragKey) || targetKey.empty() || targetKey == dragKey)
        return std::nullopt;
    // A folder cannot go into itself or into anything below it, which is found among the target's
    // ancestor keys.
    if (IsFolderKey(dragKey) &&
        std::find(targetAncestors.begin(), targetAncestors.end(), dragKey) != targetAncestors.end())
        return std::nullopt;
    MoveRequest move;
    move.idx = IndexFromKey(dragKey);
    if (IsSiteKey(targetKey)) {
        const SiteInfos::Record record = sites != nullptr ? sites->item(targetKey) : nullptr;
        if (!record)
            return std::nullopt;
        // Dropped on a site, pos is that site's record idx, and a site with no record refuses the
        // drop.
        move.pos = record->idx;
        return move;
    }
    // A folder's own index, or 0 for the root.
    move.pos = IsFolderKey(targetKey) ? IndexFromKey(targetKey) : 0;
    return move;
}

}  // namespace fav

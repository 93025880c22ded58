#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/site_infos.h"

namespace fav {

// Folders and sites can be dragged; the root never.
bool CanDrag(std::string_view key);

// The favorite_move a drop sends: the moved item and the target position
// (a folder's index, 0 for the top level, or a site's index to go next to it).
struct MoveRequest {
    std::int32_t idx = 0;
    std::int32_t pos = 0;
};

// Decides a drop of the node `dragKey` on the node `targetKey` ("" for no
// node). `targetAncestors` are the keys above the target, its parent first.
// Nothing is sent when the target is missing or the dragged node itself, when
// a folder would land in itself or below itself (judged by the ancestry, so
// equal names never matter), or when a site target has no record in `sites`.
std::optional<MoveRequest> PlanDrop(std::string_view dragKey, std::string_view targetKey,
                                    std::span<const std::string> targetAncestors,
                                    const SiteInfos* sites);

}  // namespace fav

#pragma once

#include <string_view>

namespace fav {

// Refusals that come from another PC's change of the same account: the item,
// folder, category or target named is gone, or changed after what this PC
// saw. The PC's lists are stale, not the network.
enum class StaleRefusal {
    None,              // any other answer
    ChangedElsewhere,  // "ERROR changed elsewhere"
    ItemGone,          // "ERROR no such item" / "ERROR no such site"
    FolderGone,        // "ERROR no such folder"
    TargetGone,        // "ERROR no such target": where it was to go
    CategoryGone,      // "ERROR no such category"
};

StaleRefusal StaleRefusalOf(std::string_view answer);

// Korean words for the user (UTF-8): what happened and that the lists are
// read again. "" for None.
std::string_view StaleRefusalWords(StaleRefusal refusal);

// Whether the tabs must be read again too (a category is gone).
inline bool StaleTabs(StaleRefusal refusal) {
    return refusal == StaleRefusal::CategoryGone;
}

}  // namespace fav

/*
 * Compares what an import stored with the category as read after the run, and counts stored
 * folders and sites that are missing from that read. Each stored item is looked up in the tree by
 * its service index, as a FolderKey or a SiteKey. When the category itself is gone, every stored
 * item counts as gone.
 */
#include "exchange/import_survivors.h"

#include "model/node_keys.h"
#include "model/stale_refusal.h"

namespace fav {

ImportSurvivors CountImportSurvivors(const ImportPlan& plan,
                                     const std::vector<ImportItemOutcome>& outcomes,
                                     const FavoriteList& after) {
    ImportSurvivors survivors;
    const bool categoryGone = StaleRefusalOf(after.refusal) == StaleRefusal::CategoryGone;
    // Neither a framed list nor a gone category: nothing is known, and every count stays zero.
    if (!after.framed && !categoryGone)
        return survivors;
    survivors.known = true;
    for (std::size_t i = 0; i < outcomes.size() && i < plan.steps.size(); ++i) {
        const ImportItemOutcome& outcome = outcomes[i];
        if (outcome.outcome != ItemOutcome::Stored || outcome.index <= 0)
            continue;
        const bool folder = plan.steps[i].isFolder;
        const bool present = !categoryGone && after.tree.Contains(folder ? FolderKey(outcome.index)
                                                                         : SiteKey(outcome.index));
        if (present)
            continue;
        if (folder)
            ++survivors.foldersGone;
        else
            ++survivors.sitesGone;
    }
    return survivors;
}

}  // namespace fav

#pragma once

#include <vector>

#include "exchange/import_plan.h"
#include "exchange/import_run.h"
#include "model/favorite_list_format.h"

namespace fav {

// Of what an import stored, what the service no longer holds once the run is
// over: another PC removed the target folder (or the category) meanwhile, and
// took the imported items with it.
struct ImportSurvivors {
    bool known = false;  // the category was read after the run
    int foldersGone = 0;
    int sitesGone = 0;
};

// `after`: the import's category read after the run (a refusal as "no such
// category" counts everything stored as gone; any other failure tells
// nothing).
ImportSurvivors CountImportSurvivors(const ImportPlan& plan,
                                     const std::vector<ImportItemOutcome>& outcomes,
                                     const FavoriteList& after);

}  // namespace fav

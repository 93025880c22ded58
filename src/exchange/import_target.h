#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "exchange/bookmark_tree.h"
#include "exchange/import_failures.h"

namespace fav {

// A folder the chosen category holds already.
struct ExistingFolder {
    std::int32_t idx = 0;
    std::int32_t parent = 0;  // 0 for the category's top
    std::string name;
};

// Where an import goes and what is there already. The default is a new
// category: its top, and nothing in it.
struct ImportTarget {
    std::int32_t folder = 0;              // the folder the top-level items go into; 0 the top
    std::vector<ExistingFolder> folders;  // every folder of the category
    std::vector<std::string> siteUrls;    // every site address of the category
};

// The existing folders by parent and name, so an imported folder of the
// same name under the same parent is filled instead of made a second time:
// a second import of the same browser then adds only what is new.
class ExistingFolderIndex final {
public:
    explicit ExistingFolderIndex(const std::vector<ExistingFolder>& folders);
    // The folder named `name` directly in `parent`; 0 when there is none
    // (the first one when the category holds several of that name).
    std::int32_t Find(std::int32_t parent, const std::string& name) const;

private:
    std::map<std::pair<std::int32_t, std::string>, std::int32_t> byParentAndName_;
};

// What a walk over the source finds before anything is planned: the sites
// that are no web addresses and those whose address the category holds
// already, named in source order, and the folders that would be left empty
// because everything in them is there already.
struct SourceSurvey {
    std::vector<ImportFailure> failures;  // NotWebAddress and AlreadyThere
    int skippedUrls = 0;
    int duplicates = 0;
    std::unordered_set<const Bookmark*> sitesAlreadyThere;
    std::unordered_set<const Bookmark*> foldersAlreadyThere;
};
SourceSurvey SurveySource(const std::vector<Bookmark>& items, const ImportTarget& target);

}  // namespace fav

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/bookmark_tree.h"
#include "exchange/import_target.h"
#include "model/web_address.h"  // the plan takes addresses as WebAddressOf does

namespace fav {

// One folder or site to create, in the order the import sends them.
struct ImportStep {
    bool isFolder = false;
    std::string name;  // cleaned as file names are
    std::string url;   // sites only, trimmed
    // The step of the folder this goes into; -1 for a folder that is there
    // already: the target's top or a folder of the same name in it.
    long parent = -1;
    // That folder's index when parent is -1; 0 for the category's top.
    std::int32_t existingParent = 0;
    // The folders above it in the source, to name it should it fail: an
    // index into the plan's folderPaths, one text per folder, not per item.
    std::uint32_t where = 0;
    // One past this step's last descendant: when a folder cannot be created,
    // the steps up to here cannot be either, and count as failed.
    std::size_t subtreeEnd = 0;
};

struct ImportPlan {
    std::vector<ImportStep> steps;  // parents before children, in tree order
    int folders = 0;
    int sites = 0;
    int skippedUrls = 0;  // not web addresses (WebAddressOf): javascript:, file:, place:, …
    int duplicates = 0;   // sites whose address the target's category holds already
    // The sites left out above, named in source order.
    std::vector<ImportFailure> failures;
    // The source's folders as the user knows them ("북마크 도구 모음/뉴스");
    // the first, "", is the top.
    std::vector<std::string> folderPaths{std::string()};
};

// A name as the import sends it: as the file gave it (":" and quotes
// included), control characters made spaces, blanks trimmed.
std::string CleanImportedName(std::string_view name);

// Prepares a read tree for sending into `target` (by default a new
// category). The import runner walks `steps` in order, sending each folder
// with favorite_folder_add under its parent's new index and each site with
// favorite_site_add; a site without a name is named after its address, a
// folder without one "새 폴더". A folder whose name its existing parent holds
// already is not sent again: what is inside goes into the one that is there.
// Sites whose address the category holds (as AddressKey compares them) are
// left out, and so are folders that would hold nothing else.
ImportPlan PrepareImport(const std::vector<Bookmark>& items, const ImportTarget& target = {});

}  // namespace fav

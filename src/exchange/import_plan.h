#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/bookmark_tree.h"

namespace fav {

// One folder or site to create, in the order the import sends them.
struct ImportStep {
    bool isFolder = false;
    std::string name;  // cleaned as file names are
    std::string url;   // sites only, trimmed
    // The step of the folder this goes into; -1 for the new category's top.
    long parent = -1;
    // One past this step's last descendant: when a folder cannot be created,
    // the steps up to here cannot be either, and count as failed.
    std::size_t subtreeEnd = 0;
};

struct ImportPlan {
    std::vector<ImportStep> steps;  // parents before children, in tree order
    int folders = 0;
    int sites = 0;
    int skippedUrls = 0;  // not web or file addresses: javascript:, data:, place:, …
};

// True for the addresses the import keeps: http, https, ftp and file.
bool IsImportableUrl(std::string_view url);

// A name as the import sends it: cleaned as file names are, control
// characters made spaces, blanks trimmed.
std::string CleanImportedName(std::string_view name);

// Prepares a read tree for sending. The import runner walks `steps` in order,
// sending each folder with favorite_folder_add under its parent's new index
// and each site with favorite_site_add; a site without a name is named after
// its address, a folder without one "새 폴더".
ImportPlan PrepareImport(const std::vector<Bookmark>& items);

}  // namespace fav

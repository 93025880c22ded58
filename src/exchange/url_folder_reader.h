#pragma once

#include <filesystem>

#include "exchange/bookmark_tree.h"

namespace fav {

// Reads a folder tree of Internet shortcut files (a Windows Favorites folder
// brought over, or an earlier export). Sub-folders become folders, each
// ".url" file a site named after the file without ".url"; other files are
// ignored. A file system keeps no order, so each folder lists its sub-folders
// first, then its sites, each by name, as Windows shows a Favorites folder.
// File names that are not UTF-8 are read as CP949. Symbolic links to folders
// are not followed (they can loop). The import's chooser calls this for the
// favourites folder and for a folder the user picks.
ImportedTree ReadUrlFolder(const std::filesystem::path& folder);

}  // namespace fav

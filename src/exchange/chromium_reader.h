#pragma once

#include <filesystem>
#include <string_view>

#include "exchange/bookmark_tree.h"

namespace fav {

// Chromium's and Chrome's "Bookmarks" file of one profile (JSON). The roots
// (bookmark bar, other, synced) become top-level folders in that order, empty
// ones left out; the checksum is not checked, since nothing is written back.
// The import's chooser calls ReadChromiumBookmarks with a discovered path.
ImportedTree ReadChromiumBookmarks(const std::filesystem::path& bookmarksFile);
ImportedTree ParseChromiumBookmarks(std::string_view json);

}  // namespace fav

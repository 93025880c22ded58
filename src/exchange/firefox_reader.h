#pragma once

#include <filesystem>

#include "exchange/bookmark_tree.h"

namespace fav {

// Firefox's "places.sqlite" of one profile. A running Firefox holds the
// database open and keeps recent changes in "places.sqlite-wal", so the file
// and its WAL are copied into a new temporary folder and read there; the
// profile is never opened. The menu, toolbar, other and mobile roots become
// top-level folders, empty ones left out; tags and separators are not
// bookmarks and are left out. The import's chooser calls this with a
// discovered path.
ImportedTree ReadFirefoxPlaces(const std::filesystem::path& placesFile);

}  // namespace fav

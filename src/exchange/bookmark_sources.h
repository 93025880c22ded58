#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "exchange/bookmark_tree.h"

namespace fav {

enum class BookmarkSourceKind { UrlFolder, Chromium, Firefox, BookmarkHtml };

// One place bookmarks can be imported from, with the Korean label the
// chooser shows.
struct BookmarkSource {
    BookmarkSourceKind kind = BookmarkSourceKind::UrlFolder;
    std::filesystem::path path;  // the folder, "Bookmarks", "places.sqlite" or HTML file
    std::string label;
};

// The environment values the search starts from; tests fill them with
// temporary folders.
struct SourceEnvironment {
    std::string home;              // HOME
    std::string pcFavorites;       // FAVORITE_PC_FAVORITES
    std::string chromeConfigHome;  // CHROME_CONFIG_HOME
    std::string xdgConfigHome;     // XDG_CONFIG_HOME
};

// Reads the four variables above from the process environment. The GUI calls
// this once per command and passes the result on.
SourceEnvironment ReadSourceEnvironment();

// The PC's favourites folder: FAVORITE_PC_FAVORITES, else ~/Favorites. The
// export writes its folder under it; the import offers it as a source.
std::filesystem::path PcFavoritesFolder(const SourceEnvironment& environment);

// Every source found on this machine, in the order the chooser lists them
// (the first is preselected): the PC's favourites folder when it exists;
// each Chromium, then Chrome profile with a "Bookmarks" file ("Default", then
// "Profile N" by number); each Firefox profile with a "places.sqlite".
std::vector<BookmarkSource> FindBookmarkSources(const SourceEnvironment& environment);

// The sources the user picks with "파일 선택...": a folder is read as a
// shortcut folder, a file as a bookmark HTML file.
BookmarkSource ChosenSource(const std::filesystem::path& fileOrFolder);

// Reads any source with its reader. Runs in the calling thread; a large
// source takes a moment, so the GUI calls it off the window's thread.
ImportedTree ReadBookmarkSource(const BookmarkSource& source);

}  // namespace fav

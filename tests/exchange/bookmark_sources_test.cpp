/*
 * Checks how FindBookmarkSources discovers import sources on this machine and how ChosenSource
 * classifies a path the user picks. Each test builds a scratch home with profile folders and
 * files, passes a SourceEnvironment of four strings (home, favorites folder, Chrome config, XDG
 * config), and compares the labels, kinds and paths returned. ReadBookmarkSource is then called on
 * a found or chosen source to show each kind reaches a reader that yields items.
 */
#include "exchange/bookmark_sources.h"

#include <gtest/gtest.h>

#include "exchange_test_support.h"

namespace fav {
namespace {

using testing::ScratchFolder;
using testing::WriteBytes;

// Holds one bookmark-bar folder with one site, so reading any source written from it gives one
// top-level item.
constexpr std::string_view kEmptyChromium = R"({"roots": {"bookmark_bar": {"children": [
    {"type": "url", "name": "a", "url": "http://a/"}]}}})";

// Keeps the sources' order, so comparing the lists checks order as well as content.
std::vector<std::string> Labels(const std::vector<BookmarkSource>& sources) {
    std::vector<std::string> labels;
    for (const BookmarkSource& source : sources)
        labels.push_back(source.label);
    return labels;
}

// Profiles need a Bookmarks file ("Profile 1" has none) and "System Profile" is skipped; a Firefox
// folder needs places.sqlite, so "Crash Reports" is skipped.
TEST(FindBookmarkSources, ListsEverySourceOfThisMachineInTheChoosersOrder) {
    ScratchFolder home;
    std::filesystem::create_directories(home / "Favorites" / "Links");
    const auto config = home / ".config";
    WriteBytes(config / "chromium" / "Profile 10" / "Bookmarks", kEmptyChromium);
    WriteBytes(config / "chromium" / "Profile 2" / "Bookmarks", kEmptyChromium);
    WriteBytes(config / "chromium" / "Default" / "Bookmarks", kEmptyChromium);
    WriteBytes(config / "chromium" / "System Profile" / "Bookmarks", kEmptyChromium);
    // Local State's info_cache gives "Profile 2" its shown name "회사"; profiles without an entry
    // keep their folder name.
    WriteBytes(config / "chromium" / "Local State",
               R"({"profile": {"info_cache": {"Profile 2": {"name": "회사"}}}})");
    WriteBytes(config / "google-chrome" / "Default" / "Bookmarks", kEmptyChromium);
    std::filesystem::create_directories(config / "google-chrome" / "Profile 1");  // no file
    WriteBytes(home / ".mozilla" / "firefox" / "ab12cd.default-release" / "places.sqlite", "");
    std::filesystem::create_directories(home / ".mozilla" / "firefox" / "Crash Reports");

    // Empty strings leave each place at its default under home.
    const SourceEnvironment environment{home.path().string(), "", "", ""};
    const std::vector<BookmarkSource> sources = FindBookmarkSources(environment);

    // Default comes first and "Profile 2" precedes "Profile 10", so profiles are not sorted as
    // plain text; Firefox is labeled by the part of the folder name after its first dot.
    EXPECT_EQ(Labels(sources), (std::vector<std::string>{
                                   "PC 즐겨찾기 폴더 (" + (home / "Favorites").string() + ")",
                                   "Chromium 북마크 (Default)",
                                   "Chromium 북마크 (회사)",
                                   "Chromium 북마크 (Profile 10)",
                                   "Chrome 북마크 (Default)",
                                   "Firefox 북마크 (default-release)",
                               }));
    ASSERT_EQ(sources.size(), 6u);
    EXPECT_EQ(sources[0].kind, BookmarkSourceKind::UrlFolder);
    EXPECT_EQ(sources[2].path, config / "chromium" / "Profile 2" / "Bookmarks");
    EXPECT_EQ(sources[5].kind, BookmarkSourceKind::Firefox);
    // Each source reads through its own reader.
    EXPECT_EQ(ReadBookmarkSource(sources[1]).items.size(), 1u);
}

TEST(FindBookmarkSources, TheVariablesMoveEachPlace) {
    ScratchFolder home, favorites, chrome, xdg;
    WriteBytes(chrome / "google-chrome" / "Default" / "Bookmarks", kEmptyChromium);
    WriteBytes(xdg / "chromium" / "Default" / "Bookmarks", kEmptyChromium);
    std::filesystem::create_directories(home / "Favorites");

    // CHROME_CONFIG_HOME wins over XDG_CONFIG_HOME; FAVORITE_PC_FAVORITES over ~/Favorites.
    const auto both = FindBookmarkSources({home.path().string(), favorites.path().string(),
                                           chrome.path().string(), xdg.path().string()});
    // The favorites folder is listed though empty, and the XDG Chromium profile is absent because
    // the Chrome location replaces it.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].path, favorites.path());
    EXPECT_EQ(both[1].path, chrome / "google-chrome" / "Default" / "Bookmarks");

    const auto xdgOnly = FindBookmarkSources({home.path().string(), "", "", xdg.path().string()});
    ASSERT_EQ(xdgOnly.size(), 2u);
    EXPECT_EQ(xdgOnly[0].path, home / "Favorites");
    EXPECT_EQ(xdgOnly[1].path, xdg / "chromium" / "Default" / "Bookmarks");

    EXPECT_EQ(PcFavoritesFolder({home.path().string(), "", "", ""}), home / "Favorites");
    // A home that does not exist gives an empty list, not a failure.
    EXPECT_TRUE(FindBookmarkSources({(home / "nobody").string(), "", "", ""}).empty());
}

// A directory is read as a folder of shortcuts and anything else as a bookmark HTML file, labeled
// by its file name.
TEST(ChosenSource, AFolderIsReadAsShortcutsAndAFileAsHtml) {
    ScratchFolder folder;
    WriteBytes(folder / "북마크.html", "<DL><DT><A HREF=\"http://a/\">a</A></DL>");
    EXPECT_EQ(ChosenSource(folder.path()).kind, BookmarkSourceKind::UrlFolder);
    const BookmarkSource file = ChosenSource(folder / "북마크.html");
    EXPECT_EQ(file.kind, BookmarkSourceKind::BookmarkHtml);
    EXPECT_EQ(file.label, "북마크.html");
    EXPECT_EQ(ReadBookmarkSource(file).items.size(), 1u);
}

}  // namespace
}  // namespace fav

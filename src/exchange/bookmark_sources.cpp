/*
 * Finds the places on this machine that bookmarks can be imported from, and sends each one to its
 * reader. FindBookmarkSources checks a favourites folder, then the Chromium and Chrome profile
 * folders under a config root, then the Firefox profiles, all relative to a SourceEnvironment that
 * ReadSourceEnvironment fills from the process. Labels come from Chromium's "Local State" file or
 * from Firefox folder names. File system checks pass an error_code, so a missing or unreadable
 * folder yields no sources rather than an exception. ReadBookmarkSource dispatches on the kind
 * each source was given.
 */
#include "exchange/bookmark_sources.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "exchange/bookmark_html_reader.h"
#include "exchange/chromium_reader.h"
#include "exchange/firefox_reader.h"
#include "exchange/text_encoding.h"
#include "exchange/url_folder_reader.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give "", and callers treat both as not set.
    return value ? std::string(value) : std::string();
}

fs::path Home(const SourceEnvironment& environment) {
    // An empty HOME falls back to the root folder.
    return environment.home.empty() ? fs::path("/") : fs::path(environment.home);
}

bool IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// "Default" first, then "Profile N" by N; other folders are not profiles.
std::vector<std::string> ChromiumProfileFolders(const fs::path& browserFolder) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    // The loop stops at the first error, so a missing browser folder gives no profiles.
    for (fs::directory_iterator it(browserFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == "Default") {
            // The key -1 puts "Default" ahead of every "Profile N". Pairs sort by number and then
            // by name, so "Profile 2" comes before "Profile 10".
            found.emplace_back(-1, name);
        } else if (name.starts_with("Profile ") && name.size() > 8 &&
                   std::all_of(name.begin() + 8, name.end(),
                               [](char c) { return c >= '0' && c <= '9'; })) {
            found.emplace_back(std::strtol(name.c_str() + 8, nullptr, 10), name);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& entry : found)
        names.push_back(std::move(entry.second));
    return names;
}

// The name the user gave each profile, from the browser's "Local State".
nlohmann::json ProfileNames(const fs::path& browserFolder) {
    std::ifstream in(browserFolder / "Local State", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file reads as no bytes, and parsing without exceptions gives a value that is not
    // an object. Every such failure ends in a null result, and ProfileLabel then falls back to the
    // folder name.
    const nlohmann::json state = nlohmann::json::parse(bytes, nullptr, false);
    const nlohmann::json::json_pointer cache("/profile/info_cache");
    return state.is_object() && state.contains(cache) ? state.at(cache) : nlohmann::json();
}

std::string ProfileLabel(const nlohmann::json& names, const std::string& folder) {
    // A name that is absent, not a string or empty leaves the folder name, for example "Profile
    // 3".
    if (names.is_object() && names.contains(folder) && names[folder].is_object()) {
        const auto name = names[folder].find("name");
        if (name != names[folder].end() && name->is_string() && !name->get<std::string>().empty())
            return RepairUtf8(name->get<std::string>());
    }
    return DecodeFileName(folder);
}

void AddChromiumSources(const fs::path& configRoot, std::vector<BookmarkSource>& sources) {
    struct Browser {
        const char* folder;
        const char* label;
    };
    // Chromium profiles are listed before Chrome's, in this order.
    static constexpr Browser kBrowsers[] = {{"chromium", "Chromium"}, {"google-chrome", "Chrome"}};
    for (const Browser& browser : kBrowsers) {
        const fs::path browserFolder = configRoot / browser.folder;
        const nlohmann::json names = ProfileNames(browserFolder);
        for (const std::string& profile : ChromiumProfileFolders(browserFolder)) {
            const fs::path file = browserFolder / profile / "Bookmarks";
            // A profile folder without a regular "Bookmarks" file is skipped.
            if (IsFile(file)) {
                sources.push_back({BookmarkSourceKind::Chromium, file,
                                   std::string(browser.label) + " 북마크 (" +
                                       ProfileLabel(names, profile) + ")"});
            }
        }
    }
}

void AddFirefoxSources(const fs::path& profilesFolder, std::vector<BookmarkSource>& sources) {
    std::vector<fs::path> profiles;
    std::error_code error;
    for (fs::directory_iterator it(profilesFolder, error), end; !error && it != end;
         it.increment(error)) {
        if (IsFile(it->path() / "places.sqlite"))
            profiles.push_back(it->path());
    }
    // Sorting by path gives the list a fixed order, whatever order the directory yields.
    std::sort(profiles.begin(), profiles.end());
    for (const fs::path& profile : profiles) {
        // Folder names are "<random>.<profile name>"; the name is what users know.
        std::string name = DecodeFileName(profile.filename().string());
        if (const std::size_t dot = name.find('.');
            dot != std::string::npos && dot + 1 < name.size())
            name = name.substr(dot + 1);
        sources.push_back({BookmarkSourceKind::Firefox, profile / "places.sqlite",
                           "Firefox 북마크 (" + name + ")"});
    }
}

}  // namespace

SourceEnvironment ReadSourceEnvironment() {
    return SourceEnvironment{EnvironmentValue("HOME"), EnvironmentValue("FAVORITE_PC_FAVORITES"),
                             EnvironmentValue("CHROME_CONFIG_HOME"),
                             EnvironmentValue("XDG_CONFIG_HOME")};
}

fs::path PcFavoritesFolder(const SourceEnvironment& environment) {
    if (!environment.pcFavorites.empty())
        return environment.pcFavorites;
    return Home(environment) / "Favorites";
}

std::vector<BookmarkSource> FindBookmarkSources(const SourceEnvironment& environment) {
    std::vector<BookmarkSource> sources;
    const fs::path favorites = PcFavoritesFolder(environment);
    std::error_code error;
    if (fs::is_directory(favorites, error)) {
        sources.push_back({BookmarkSourceKind::UrlFolder, favorites,
                           "PC 즐겨찾기 폴더 (" + DecodeFileName(favorites.string()) + ")"});
    }
    const fs::path configRoot =
        !environment.chromeConfigHome.empty() ? fs::path(environment.chromeConfigHome)
        : !environment.xdgConfigHome.empty()  ? fs::path(environment.xdgConfigHome)
                                              : Home(environment) / ".config";
    AddChromiumSources(configRoot, sources);
    AddFirefoxSources(Home(environment) / ".mozilla" / "firefox", sources);
    return sources;
}

BookmarkSource ChosenSource(const fs::path& fileOrFolder) {
    std::error_code error;
    const bool folder = fs::is_directory(fileOrFolder, error);
    // Anything that is not a directory, a missing path included, is taken as an HTML file. The
    // label is the last component of the path.
    return {folder ? BookmarkSourceKind::UrlFolder : BookmarkSourceKind::BookmarkHtml, fileOrFolder,
            DecodeFileName(fileOrFolder.filename().string())};
}

ImportedTree ReadBookmarkSource(const BookmarkSource& source) {
    switch (source.kind) {
        case BookmarkSourceKind::UrlFolder:
            return ReadUrlFolder(source.path);
        case BookmarkSourceKind::Chromium:
            return ReadChromiumBookmarks(source.path);
        case BookmarkSourceKind::Firefox:
            return ReadFirefoxPlaces(source.path);
        case BookmarkSourceKind::BookmarkHtml:
            return ReadBookmarkHtml(source.path);
    }
    // Reached only for a value outside the enum; it gives an empty tree with no error.
    return {};
}

}  // namespace fav

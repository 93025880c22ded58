#pragma once

#include <filesystem>
#include <string>

namespace fav {

// Where favorite.ini and the instance lock live: $FAVORITE_HOME when set, else
// the program's own folder when this user may write there and it is no
// installed program's folder (a portable copy, the build folder), else
// $XDG_CONFIG_HOME/favorite (default ~/.config/favorite).
// A folder it creates is open to this user only (mode 0700).
inline constexpr unsigned kPrivateFolderMode = 0700;

struct SettingsFolder {
    std::filesystem::path path;
    std::string error;  // set when the folder could not be created
};

SettingsFolder ResolveSettingsFolder(const std::filesystem::path& programFolder);

}  // namespace fav

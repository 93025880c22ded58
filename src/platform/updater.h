#pragma once

#include <filesystem>

namespace fav {

// The updater: "autoupdate" beside the program, or for an installed program
// libexec/favorite/autoupdate below its prefix.
std::filesystem::path UpdaterPath(const std::filesystem::path& programFolder);

// Starts the updater as a process of its own, which outlives this one.
// Returns false when it is missing or cannot be started; the caller exits
// either way, as the updater was asked to take over.
bool StartUpdater(const std::filesystem::path& updater);

}  // namespace fav

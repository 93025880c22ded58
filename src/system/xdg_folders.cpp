/*
 * Picks the variable and the default below home for the requested base, then falls back from the
 * variable to $HOME and then to the temporary folder.
 */
#include "system/xdg_folders.h"

#include <cstdlib>
#include <system_error>

namespace fav {
namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

}  // namespace

std::filesystem::path XdgBaseFolder(XdgBase base) {
    const char* variable = "XDG_CONFIG_HOME";
    std::filesystem::path belowHome = ".config";
    switch (base) {
        case XdgBase::Config:
            break;
        case XdgBase::Cache:
            variable = "XDG_CACHE_HOME";
            belowHome = ".cache";
            break;
        case XdgBase::Data:
            variable = "XDG_DATA_HOME";
            belowHome = std::filesystem::path(".local") / "share";
            break;
    }
    // A relative value counts as unset: with XDG_CACHE_HOME=cache and HOME=/home/u, Cache gives
    // /home/u/.cache.
    if (const char* value = std::getenv(variable); IsAbsolute(value))
        return value;
    if (const char* home = std::getenv("HOME"); IsAbsolute(home))
        return std::filesystem::path(home) / belowHome;
    // Looking up the temporary folder can itself fail, and /tmp is used then.
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : temp;
}

}  // namespace fav

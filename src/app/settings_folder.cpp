/*
 * Chooses the settings folder and makes sure it exists. FAVORITE_HOME wins when it is set and
 * non-empty. Otherwise the program's own folder is used when it is not an installed layout and the
 * process may write to it. Failing both, a "favorite" folder under the XDG config base is used.
 */
#include "app/settings_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/xdg_folders.h"
#include "app/install_layout.h"

namespace fav {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

SettingsFolder Ensure(std::filesystem::path folder) {
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, and a folder that already
    // exists is not a failure, so the error text stays empty.
    std::filesystem::create_directories(folder, ec);
    std::string error;
    if (ec)
        error = "cannot create " + folder.string() + ": " + ec.message();
    return {std::move(folder), std::move(error)};
}

}  // namespace

SettingsFolder ResolveSettingsFolder(const std::filesystem::path& programFolder) {
    const std::string fromEnvironment = Environment("FAVORITE_HOME");
    if (!fromEnvironment.empty())
        return Ensure(fromEnvironment);
    // An installed program's folder (/usr/bin) is shared and may be writable
    // to root: settings never go there.
    if (!programFolder.empty() && !InstallLayout(programFolder).Installed() &&
        ::access(programFolder.c_str(), W_OK) == 0)
        return {programFolder, {}};
    return Ensure(XdgBaseFolder(XdgBase::Config) / "favorite");
}

}  // namespace fav

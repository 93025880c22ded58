#include "app_core/settings_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "system/install_layout.h"
#include "system/xdg_folders.h"

namespace fav {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The folder, made when missing with only this user let in: it holds the
// remembered id, which opens every stored password of the account. A folder
// of our own name that an earlier version made open to all is closed too;
// a folder the user named (FAVORITE_HOME) that exists stays as it is.
SettingsFolder Ensure(std::filesystem::path folder, bool ours) {
    // "a/b/" names the folder b too.
    std::filesystem::path made = folder;
    while (!made.has_filename() && made.has_parent_path() && made != made.parent_path())
        made = made.parent_path();
    std::error_code ec;
    if (made.has_parent_path())
        std::filesystem::create_directories(made.parent_path(), ec);
    std::string error;
    if (ec) {
        error = "cannot create " + made.parent_path().string() + ": " + ec.message();
    } else if (::mkdir(made.c_str(), kPrivateFolderMode) != 0) {
        const int mkdirError = errno;
        struct stat info {};
        if (mkdirError != EEXIST || ::stat(made.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            error = "cannot create " + made.string() + ": " + std::strerror(mkdirError);
        else if (ours && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
            ::chmod(made.c_str(), kPrivateFolderMode);  // failing, it stays as it was
    }
    return {std::move(folder), std::move(error)};
}

}  // namespace

SettingsFolder ResolveSettingsFolder(const std::filesystem::path& programFolder) {
    const std::string fromEnvironment = Environment("FAVORITE_HOME");
    if (!fromEnvironment.empty())
        return Ensure(fromEnvironment, /*ours=*/false);
    // An installed program's folder (/usr/bin) is shared and may be writable
    // to root: settings never go there.
    if (!programFolder.empty() && !InstallLayout(programFolder).Installed() &&
        ::access(programFolder.c_str(), W_OK) == 0)
        return {programFolder, {}};
    return Ensure(XdgBaseFolder(XdgBase::Config) / "favorite", /*ours=*/true);
}

}  // namespace fav

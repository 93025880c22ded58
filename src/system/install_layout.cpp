#include "system/install_layout.h"

#include <system_error>

namespace fav {
namespace {

// From the install's bin folder to its data and libexec folders, as
// GNUInstallDirs laid them out when the project was configured.
constexpr const char* kBinToData = FAVORITE_INSTALL_BIN_TO_DATA;
constexpr const char* kBinToLibexec = FAVORITE_INSTALL_BIN_TO_LIBEXEC;

bool IsFile(const std::filesystem::path& path) {
    std::error_code ec;  // an unreadable path counts as absent
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

InstallLayout::InstallLayout(std::filesystem::path programFolder)
    : programFolder_(std::move(programFolder)) {}

std::filesystem::path InstallLayout::DesktopEntryFile() const {
    return (programFolder_ / kBinToData / "applications" / "favorite.desktop").lexically_normal();
}

bool InstallLayout::Installed() const {
    return !programFolder_.empty() && IsFile(DesktopEntryFile());
}

std::filesystem::path InstallLayout::UpdaterFile() const {
    const std::filesystem::path beside = programFolder_ / "autoupdate";
    if (IsFile(beside) || !Installed())
        return beside;
    const std::filesystem::path installed = InstalledUpdaterFile();
    return IsFile(installed) ? installed : beside;
}

std::filesystem::path InstallLayout::InstalledUpdaterFile() const {
    return (programFolder_ / kBinToLibexec / "favorite" / "autoupdate").lexically_normal();
}

}  // namespace fav

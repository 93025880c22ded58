#pragma once

#include <filesystem>

namespace fav {

// Where an installed program's companions lie, found from the folder the
// program runs from: `cmake --install` and the Debian package put the program
// in bin/, its desktop entry under share/applications/ and its updater under
// libexec/favorite/, all below one prefix. A program run from its build
// folder or copied into a folder of its own (a portable install) has none of
// them and keeps everything beside itself.
class InstallLayout final {
public:
    explicit InstallLayout(std::filesystem::path programFolder);

    // The program folder is an installed one: the desktop entry that the
    // install put there is found from it. Such a folder (/usr/bin) is shared
    // with other programs and never holds the user's settings.
    bool Installed() const;

    // The updater: "autoupdate" beside the program when it is there, else the
    // installed one, else (for the message that it is missing) beside the
    // program.
    std::filesystem::path UpdaterFile() const;

    // Where the install puts the desktop entry and the updater.
    std::filesystem::path DesktopEntryFile() const;
    std::filesystem::path InstalledUpdaterFile() const;

private:
    std::filesystem::path programFolder_;
};

}  // namespace fav

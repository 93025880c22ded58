#pragma once

#include <filesystem>
#include <string>

namespace fav {

// The XDG autostart entry that starts the program with the desktop session:
// $XDG_CONFIG_HOME/autostart/favorite.desktop, whose Exec is the program.
class AutostartEntry final {
public:
    AutostartEntry(std::filesystem::path entryFile, std::filesystem::path program);

    // $XDG_CONFIG_HOME/autostart/favorite.desktop (default ~/.config).
    static std::filesystem::path DefaultEntryFile();

    // Both return "" on success, otherwise what failed. Removing an entry
    // that is not there succeeds.
    std::string Write() const;
    std::string Remove() const;

    const std::filesystem::path& entryFile() const { return entryFile_; }

    // The file's text for a program path.
    static std::string EntryText(const std::filesystem::path& program);
    // A path as one argument of an Exec line, quoted and escaped as the
    // desktop entry rules require.
    static std::string ExecArgument(const std::string& path);

private:
    std::filesystem::path entryFile_;
    std::filesystem::path program_;
};

}  // namespace fav

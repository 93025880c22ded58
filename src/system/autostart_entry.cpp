#include "system/autostart_entry.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "system/atomic_file.h"
#include "system/xdg_folders.h"

namespace fav {

AutostartEntry::AutostartEntry(std::filesystem::path entryFile, std::filesystem::path program)
    : entryFile_(std::move(entryFile)), program_(std::move(program)) {}

std::filesystem::path AutostartEntry::DefaultEntryFile() {
    return XdgBaseFolder(XdgBase::Config) / "autostart" / "favorite.desktop";
}

std::string AutostartEntry::ExecArgument(const std::string& path) {
    // Reserved characters force quoting; inside the quotes " ` $ \ take a
    // backslash. The value then goes through the general string escapes, which
    // double every backslash again, and % is doubled for the field codes.
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string argument;
    if (path.find_first_of(kReserved) == std::string::npos) {
        argument = path;
    } else {
        argument = "\"";
        for (char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                argument += '\\';
            argument += c;
        }
        argument += '"';
    }
    std::string value;
    for (char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::string AutostartEntry::EntryText(const std::filesystem::path& program) {
    // TryExec: once the program is removed (a package uninstalled), the
    // desktop skips the entry instead of failing to start it at every login.
    std::string tryExec;
    for (char c : program.string()) {
        if (c == '\\')
            tryExec += "\\\\";
        else if (c == '\n')
            tryExec += "\\n";
        else
            tryExec += c;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=즐겨찾기\n"
           "Icon=favorite\n"
           "TryExec=" +
           tryExec +
           "\n"
           "Exec=" +
           ExecArgument(program.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string AutostartEntry::Write() const {
    std::error_code ec;
    std::filesystem::create_directories(entryFile_.parent_path(), ec);
    if (ec)
        return "cannot create " + entryFile_.parent_path().string() + ": " + ec.message();
    // Only this user's desktop reads it; it names where the program lives.
    return WriteFileAtomically(entryFile_, EntryText(program_), kPrivateFileMode);
}

std::string AutostartEntry::Remove() const {
    std::error_code ec;
    std::filesystem::remove(entryFile_, ec);
    if (ec)
        return "cannot remove " + entryFile_.string() + ": " + ec.message();
    return {};
}

}  // namespace fav

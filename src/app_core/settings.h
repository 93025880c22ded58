#pragma once

#include <cstdint>
#include <string>

namespace fav {

// The main window's state as favorite.ini stores it.
enum class WindowShowState : std::int16_t { Normal = 0, Minimized = 1, Maximized = 2 };

// The program's local preferences, held for the whole run and stored whole in
// favorite.ini. Texts are UTF-8 in memory and CP949 on disk; the window
// geometry is kept in twips so the file stays what older installs wrote.
struct SettingsRecord {
    bool AutoRun = false;
    bool AlwaysTop = false;
    bool ExitTray = false;
    bool LoginTray = false;
    std::int32_t AutoLogoutTime = 0;  // idle minutes; 0 or less is off
    std::string DefaultUrl;
    bool UseAutoLogin = false;
    std::string SavedId;  // "" when no id is remembered
    float MainWidth = 0;
    float MainHeight = 0;
    float MainTop = 0;
    float MainLeft = 0;
    std::int16_t MainWindowState = 0;  // a WindowShowState value
    std::int32_t WindowAlpha = 255;    // 255 opaque

    bool operator==(const SettingsRecord&) const = default;
};

// The program-wide record. Tests reset it by assigning a fresh SettingsRecord.
SettingsRecord& Settings();

}  // namespace fav

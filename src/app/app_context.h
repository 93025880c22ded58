#pragma once

#include <filesystem>
#include <string>

namespace fav {

class Prompts;
class AutostartEntry;
class ShellOpener;

// What the forms need from the program around them. Built once at start-up;
// tests build their own with scripted prompts and temporary paths.
struct AppContext {
    Prompts* prompts = nullptr;
    std::filesystem::path settingsFile;  // favorite.ini
    std::string serviceBaseUrl;          // ends in "/"
    AutostartEntry* autostart = nullptr;
    ShellOpener* shell = nullptr;
};

// Writes Settings() to the context's favorite.ini. A failure is logged, never
// shown: the settings are still in force for this run.
void SaveSettingsOrLog(const AppContext& context);

// Writes or removes the autostart entry; a failure is logged.
void ApplyAutoRun(const AppContext& context, bool on);

}  // namespace fav

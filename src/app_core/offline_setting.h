#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fav {

// Whether the client keeps a sealed copy of the shown lists on this computer
// for the times the service cannot be reached. Kept in a file of its own
// beside favorite.ini (one line, "store=1" or "store=0"): favorite.ini is a
// fixed record that older copies of the program read and write whole.
inline constexpr std::string_view kOfflineSettingFileName = "offline.ini";

std::string EncodeOfflineStore(bool store);
// The last well-formed line wins; none means the copy is kept.
bool DecodeOfflineStore(std::string_view text);

// Kept when the file is missing or unreadable.
bool LoadOfflineStore(const std::filesystem::path& file);
// "" on success, else what failed (the old file stays).
std::string SaveOfflineStore(const std::filesystem::path& file, bool store);

}  // namespace fav

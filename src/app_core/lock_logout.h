#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fav {

// Whether a screen lock or the computer going to sleep logs the user out,
// kept in a file of its own beside favorite.ini (one line, "lock=1" or
// "lock=0"): favorite.ini is a fixed record that older copies of the
// program read and write whole, so they would drop a field added to it.
inline constexpr std::string_view kLockLogoutFileName = "logout.ini";

std::string EncodeLockLogout(bool on);
// The last well-formed line wins; none means off.
bool DecodeLockLogout(std::string_view text);

// Off when the file is missing or unreadable.
bool LoadLockLogout(const std::filesystem::path& file);
// "" on success, else what failed (the old file stays).
std::string SaveLockLogout(const std::filesystem::path& file, bool on);

}  // namespace fav

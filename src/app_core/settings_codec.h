#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app_core/settings.h"

namespace fav {

// favorite.ini is the record written field by field: little-endian numbers,
// booleans as 16-bit 0 / -1, IEEE single floats, and each text as a 16-bit
// byte count followed by its CP949 bytes. No header, padding or checksum, so
// a file with both texts empty is exactly this long.
inline constexpr std::size_t kSettingsBytesWithoutTexts = 40;
inline constexpr std::string_view kSettingsFileName = "favorite.ini";

std::string EncodeSettings(const SettingsRecord& settings);

struct SettingsDecodeResult {
    bool complete = false;       // every field was present
    std::size_t fieldsRead = 0;  // fields taken from the bytes, in storage order
};

// Reads the fields in storage order into `into` and stops at the first one the
// bytes no longer hold whole; that field and the later ones keep their values.
// A stored opacity of 0 is read as 255.
SettingsDecodeResult DecodeSettings(std::string_view bytes, SettingsRecord& into);

struct SettingsFileResult {
    bool ok = true;
    std::string error;  // what went wrong, for the log
};

// Reads favorite.ini into `into`. A missing file is created empty and leaves
// the defaults; a short or damaged file gives what it holds.
SettingsFileResult LoadSettings(const std::filesystem::path& file, SettingsRecord& into);

// Writes the whole record to a temporary file beside `file` and renames it
// over the old one, so a crash leaves either the old or the new settings.
SettingsFileResult SaveSettings(const std::filesystem::path& file, const SettingsRecord& from);

}  // namespace fav

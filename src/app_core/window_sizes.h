#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fav {

// The sizes a user gave the program's resizable dialogs (the search window),
// kept beside favorite.ini in a small text file of their own, one line
// "NAME=WIDTH,HEIGHT" a window: favorite.ini is a fixed record that older
// copies read and write whole.
inline constexpr std::string_view kWindowSizesFileName = "windows.ini";

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The last well-formed line for `name` (sizes from 1 to 100000).
std::optional<WindowSize> DecodeWindowSize(std::string_view text, std::string_view name);
// `text` with the line for `name` replaced (or added), other lines kept.
std::string EncodeWindowSize(std::string_view text, std::string_view name, WindowSize size);

std::optional<WindowSize> LoadWindowSize(const std::filesystem::path& file, std::string_view name);
// Replaces the file in one step, keeping the other windows' lines; "" on
// success, else what failed.
std::string SaveWindowSize(const std::filesystem::path& file, std::string_view name,
                           WindowSize size);

// A choice a window keeps beside its size (the search window's "every
// category" tick), one line "NAME=1" or "NAME=0"; the last such line wins.
std::optional<bool> DecodeWindowChoice(std::string_view text, std::string_view name);
std::string EncodeWindowChoice(std::string_view text, std::string_view name, bool chosen);
std::optional<bool> LoadWindowChoice(const std::filesystem::path& file, std::string_view name);
std::string SaveWindowChoice(const std::filesystem::path& file, std::string_view name, bool chosen);

}  // namespace fav

#pragma once

// The small files the client keeps beside favorite.ini, one setting each
// (browser.ini, service.ini, logout.ini): lines of "key=value", the last
// usable line winning, so a file edited by hand reads as its user expects.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// The values of the lines "key=value" of `text`, in order, without the
// blanks (spaces, tabs) and line ends around them. Other lines, and a line
// whose key only starts with `key`, are passed over.
std::vector<std::string_view> SideFileValues(std::string_view text, std::string_view key);

// The line that stores `value` under `key`.
std::string SideFileLine(std::string_view key, std::string_view value);

// A side file's text: at most its first 4 KiB, as the files are one short
// line and anything far longer is not ours. Nothing when it cannot be read.
std::optional<std::string> ReadSideFile(const std::filesystem::path& file);

}  // namespace fav

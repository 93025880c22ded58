#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fav {

// How every window addresses a category, a folder or a site.
inline constexpr std::string_view kRootKey = "root";
inline constexpr std::string_view kRootText = "즐겨찾기";
inline constexpr std::string_view kCategoryKeyPrefix = "cat";
inline constexpr std::string_view kFolderKeyPrefix = "fld";
inline constexpr std::string_view kSiteKeyPrefix = "site";

// The category created for a user who has none.
inline constexpr std::string_view kDefaultCategoryName = "즐겨찾기";

// From an index text exactly as the server sent it ("07" stays "07").
std::string CategoryKey(std::string_view indexText);
std::string FolderKey(std::string_view indexText);
std::string SiteKey(std::string_view indexText);
// From a number, written in decimal.
std::string CategoryKey(std::int32_t index);
std::string FolderKey(std::int32_t index);
std::string SiteKey(std::int32_t index);

// The index a key names: SafeToLong of the text behind "cat" or "fld" (from
// the fourth character) or behind "site" (from the fifth); 0 for the root and
// for any other key.
std::int32_t IndexFromKey(std::string_view key);

// What kind of node a key names. Root means exactly "root"; folder and site
// keys are told by their prefix, as the tree builds them.
bool IsRootKey(std::string_view key);
bool IsFolderKey(std::string_view key);
bool IsSiteKey(std::string_view key);

// SafeToLong of the selected tab's key from the fourth character on; 0 when
// nothing is selected (an empty key).
std::int32_t SelectedCategoryIdx(std::string_view selectedTabKey);

}  // namespace fav

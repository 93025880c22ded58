/*
 * Builds the text keys that name categories, folders and sites by joining a fixed prefix to an
 * index text, and reads the index back from a key with SafeToLong.
 */
#include "model/node_keys.h"

#include "service/safe_to_long.h"

namespace fav {
namespace {

std::string Join(std::string_view prefix, std::string_view indexText) {
    std::string key;
    key.reserve(prefix.size() + indexText.size());
    key.append(prefix).append(indexText);
    return key;
}

// Gives 0 when nothing follows the offset, so an empty key or a bare prefix yields index 0 without
// calling SafeToLong.
std::int32_t NumberFrom(std::string_view key, std::size_t offset) {
    return key.size() > offset ? SafeToLong(key.substr(offset)) : 0;
}

}  // namespace

std::string CategoryKey(std::string_view indexText) {
    return Join(kCategoryKeyPrefix, indexText);
}
std::string FolderKey(std::string_view indexText) {
    return Join(kFolderKeyPrefix, indexText);
}
std::string SiteKey(std::string_view indexText) {
    return Join(kSiteKeyPrefix, indexText);
}
// std::to_string writes no leading zeros, so CategoryKey(7) is "cat7" while CategoryKey("07")
// stays "cat07"; the two are different keys.
std::string CategoryKey(std::int32_t index) {
    return CategoryKey(std::to_string(index));
}
std::string FolderKey(std::int32_t index) {
    return FolderKey(std::to_string(index));
}
std::string SiteKey(std::int32_t index) {
    return SiteKey(std::to_string(index));
}

std::int32_t IndexFromKey(std::string_view key) {
    if (key.starts_with(kSiteKeyPrefix))
        return NumberFrom(key, kSiteKeyPrefix.size());
    if (key.starts_with(kFolderKeyPrefix) || key.starts_with(kCategoryKeyPrefix)) {
        // Both prefixes are three characters long, so the number starts at the same offset:
        // "fld12" and "cat12" both give 12.
        return NumberFrom(key, 3);
    }
    return 0;
}

bool IsRootKey(std::string_view key) {
    return key == kRootKey;
}

bool IsFolderKey(std::string_view key) {
    return key.starts_with(kFolderKeyPrefix);
}

bool IsSiteKey(std::string_view key) {
    return key.starts_with(kSiteKeyPrefix);
}

std::int32_t SelectedCategoryIdx(std::string_view selectedTabKey) {
    return NumberFrom(selectedTabKey, kCategoryKeyPrefix.size());
}

}  // namespace fav

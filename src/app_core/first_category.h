#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fav {

// The category a login on this PC showed first, kept in a file of its own
// beside favorite.ini (lines "service=…", "user=…", "category=…"), so the
// next login of the same id at the same service can ask for its list beside
// the category list instead of after it. Only a guess: the list is used
// only when the category list then chooses that very category.
inline constexpr std::string_view kFirstCategoryFileName = "category.ini";

std::string EncodeFirstCategory(std::string_view service, std::string_view user,
                                std::int32_t category);
// The category kept for `user` at `service`; none when the text keeps
// another's, none or no usable index. The last well-formed line of each key
// wins.
std::optional<std::int32_t> DecodeFirstCategory(std::string_view text, std::string_view service,
                                                std::string_view user);

// None when the file is missing or unreadable.
std::optional<std::int32_t> LoadFirstCategory(const std::filesystem::path& file,
                                              std::string_view service, std::string_view user);
// "" on success, else what failed (the old file stays). An id or address
// that no line can hold is not kept.
std::string SaveFirstCategory(const std::filesystem::path& file, std::string_view service,
                              std::string_view user, std::int32_t category);

}  // namespace fav

/*
 * Keeps the first category shown for one service and user as three key=value lines. Decoding takes
 * the last value of each key. It accepts the category only when the service and the user both
 * match the ones asked for and the category is above zero. Saving refuses any value that a line
 * could not give back unchanged.
 */
#include "app_core/first_category.h"

#include "app_core/side_file.h"
#include "service/safe_to_long.h"
#include "system/atomic_file.h"

#include <vector>

namespace fav {
namespace {

constexpr std::string_view kServiceKey = "service";
constexpr std::string_view kUserKey = "user";
constexpr std::string_view kCategoryKey = "category";

// A value the file gives back as it was written: one line, without the
// blanks SideFileValues takes off its ends.
bool Keepable(std::string_view value) {
    // For example, " bob" is refused: the blank would be taken off when the file is read, and the
    // user would then no longer match.
    return !value.empty() && value.find_first_of("\r\n") == std::string_view::npos &&
           value.front() != ' ' && value.front() != '\t' && value.back() != ' ' &&
           value.back() != '\t';
}

std::optional<std::string_view> Last(std::string_view text, std::string_view key) {
    const std::vector<std::string_view> values = SideFileValues(text, key);
    if (values.empty())
        return std::nullopt;
    return values.back();
}

}  // namespace

std::string EncodeFirstCategory(std::string_view service, std::string_view user,
                                std::int32_t category) {
    return SideFileLine(kServiceKey, service) + SideFileLine(kUserKey, user) +
           SideFileLine(kCategoryKey, std::to_string(category));
}

std::optional<std::int32_t> DecodeFirstCategory(std::string_view text, std::string_view service,
                                                std::string_view user) {
    const std::optional<std::string_view> keptService = Last(text, kServiceKey);
    const std::optional<std::string_view> keptUser = Last(text, kUserKey);
    const std::optional<std::string_view> keptCategory = Last(text, kCategoryKey);
    // A missing key gives nothing, and so does a service or user that differs in any character,
    // including case.
    if (!keptService || !keptUser || !keptCategory || *keptService != service || *keptUser != user)
        return std::nullopt;
    const std::int32_t category = SafeToLong(*keptCategory);
    // Only indexes above zero count as kept, so "0" or a negative number gives nothing.
    if (category <= 0)
        return std::nullopt;
    return category;
}

std::optional<std::int32_t> LoadFirstCategory(const std::filesystem::path& file,
                                              std::string_view service, std::string_view user) {
    const std::optional<std::string> text = ReadSideFile(file);
    if (!text)
        return std::nullopt;
    return DecodeFirstCategory(*text, service, user);
}

std::string SaveFirstCategory(const std::filesystem::path& file, std::string_view service,
                              std::string_view user, std::int32_t category) {
    // The check comes before any write, so a refused value leaves the existing file as it was.
    if (!Keepable(service) || !Keepable(user) || category <= 0)
        return "an address or id that no line can hold";
    return WriteFileAtomically(file, EncodeFirstCategory(service, user, category));
}

}  // namespace fav

/*
 * Reads the revision trailer of a category-list answer. ParseRevision accepts unsigned decimal
 * text only. ParseCategoryListRevisions needs the first trailer line to be a well-formed REV line,
 * then keeps each later well-formed CAT line in answer order and skips the rest.
 */
#include "model/list_revisions.h"

#include <charconv>

#include "model/text_split.h"
#include "service/safe_to_long.h"

namespace fav {

std::optional<std::int64_t> ParseRevision(std::string_view text) {
    // Eighteen digits stay below 10^18, under the int64 maximum of about 9.2 × 10^18, so
    // from_chars cannot overflow here.
    constexpr std::size_t kMaxDigits = 18;
    if (text.empty() || text.size() > kMaxDigits)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading minus, so a negative value is refused here; trailing text such
    // as "12a" leaves end short and is refused too.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

const CategoryRevision* CategoryListRevisions::Find(std::int32_t idx) const {
    for (const CategoryRevision& category : categories) {
        // When several CAT lines share an idx, the first one listed wins.
        if (category.idx == idx)
            return &category;
    }
    return nullptr;
}

std::optional<CategoryListRevisions> ParseCategoryListRevisions(
    const std::vector<std::string_view>& lines, std::size_t firstTrailerLine) {
    if (firstTrailerLine >= lines.size())
        return std::nullopt;
    std::vector<std::string_view> fields;
    SplitInto(lines[firstTrailerLine], ',', fields);
    // At least five fields, so the protection check in field 4 exists; any extra fields are
    // ignored.
    if (fields.size() < 5 || fields[0] != kTrailerAccountTag)
        return std::nullopt;
    const auto account = ParseRevision(fields[1]);
    const auto categoryList = ParseRevision(fields[2]);
    const auto protection = ParseRevision(fields[3]);
    if (!account || !categoryList || !protection)
        return std::nullopt;
    CategoryListRevisions revisions;
    revisions.account = *account;
    revisions.categoryList = *categoryList;
    revisions.protection = *protection;
    revisions.protectionCheck = std::string(fields[4]);
    for (std::size_t i = firstTrailerLine + 1; i < lines.size(); ++i) {
        SplitInto(lines[i], ',', fields);
        if (fields.size() < 4 || fields[0] != kTrailerCategoryTag)
            continue;
        const std::int32_t idx = SafeToLong(fields[1]);
        const auto name = ParseRevision(fields[2]);
        const auto content = ParseRevision(fields[3]);
        // A category needs a positive idx, so a line such as "CAT,0,5,7" is skipped.
        if (idx <= 0 || !name || !content)
            continue;
        revisions.categories.push_back({idx, *name, *content});
    }
    return revisions;
}

}  // namespace fav

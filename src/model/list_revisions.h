#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fav {

// The revisions a service that follows several PCs adds to its lists. Every
// revision of an account comes from one counter, so "newer" is a plain
// comparison. A list of an older service carries none: then every optional
// here stays empty and the client behaves as before (no base, no watch).

// The tags of the category list's trailer lines (written by
// WriteCategoryList): the account's line, then one line per category.
inline constexpr std::string_view kTrailerAccountTag = "REV";
inline constexpr std::string_view kTrailerCategoryTag = "CAT";

// A revision as the service writes it: digits only, no sign, at most 18 of
// them (so it fits); anything else is no revision.
std::optional<std::int64_t> ParseRevision(std::string_view text);

struct CategoryRevision {
    std::int32_t idx = 0;
    std::int64_t name = 0;     // its creation or last rename
    std::int64_t content = 0;  // the last change of any item in it
};

// The trailer of a get_category_list answer, after the n category lines:
// "REV,<account>,<category list>,<protection>,<protection check>" and one
// "CAT,<idx>,<name revision>,<content revision>" line per category.
struct CategoryListRevisions {
    std::int64_t account = 0;
    std::int64_t categoryList = 0;
    std::int64_t protection = 0;
    std::string protectionCheck;  // "" while protection is off
    std::vector<CategoryRevision> categories;

    // The revisions of one category, or null when the trailer has none.
    const CategoryRevision* Find(std::int32_t idx) const;
};

// Reads the trailer from the lines after `lines[firstTrailerLine - 1]`; an
// answer without a well-formed "REV" line there has none (an older service).
// CAT lines that are not well formed are left out.
std::optional<CategoryListRevisions> ParseCategoryListRevisions(
    const std::vector<std::string_view>& lines, std::size_t firstTrailerLine);

}  // namespace fav

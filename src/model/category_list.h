#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/list_revisions.h"

namespace fav {

struct CategoryTab {
    std::string key;      // "cat" + the index text as sent
    std::string caption;  // deciphered name
};

enum class CategoryListStatus {
    NoList,     // not an "OK" answer, or no count line: no tabs
    NoCount,    // the count is 0 or no number: no tabs
    Complete,   // every promised line was read
    Truncated,  // the count promised more lines than the answer holds
};

struct CategoryList {
    CategoryListStatus status = CategoryListStatus::NoList;
    std::vector<CategoryTab> tabs;  // in list order, one per index
    // The tab to select, or "" to select none: "cat" + `select`, where a
    // `select` of 0 means the index of the first line of the list. Empty when
    // no tab has that key and after a truncated list.
    std::string selectedKey;
    int undecipherableNames = 0;  // tabs shown with an empty caption
    // The trailer a service that follows several PCs adds after the n
    // category lines; none from an older service.
    std::optional<CategoryListRevisions> revisions;
};

// Reads a get_category_list answer: "OK…", the count n, then n lines of
// index "," cipher text of the name. A line with other than two fields adds no
// tab (it still gives the selection when it is the first); a repeated index
// adds no second tab. The names are deciphered under the session's key.
CategoryList ParseCategoryList(std::string_view answer, std::int32_t select);

// The same under `keyText`: for a list read before the session has its key,
// and on any thread.
CategoryList ParseCategoryList(std::string_view answer, std::int32_t select,
                               std::string_view keyText);

// One line of the category list: the index and the cipher text of the name,
// and the revisions its trailer line carries.
struct CategoryLine {
    std::int64_t idx = 0;
    std::string_view name;
    std::int64_t nameRevision = 0;
    std::int64_t contentRevision = 0;
};

// Writes a get_category_list answer: "OK", the count, then one line of
// index "," name per category, lines joined by line feeds.
std::string WriteCategoryList(std::span<const CategoryLine> categories);

// The first trailer line's tag and each category's.
inline constexpr std::string_view kAccountRevisionTag = kTrailerAccountTag;
inline constexpr std::string_view kCategoryRevisionTag = kTrailerCategoryTag;

// What the category list's trailer says of the account.
struct AccountRevisionLine {
    std::int64_t revision = 0;
    std::int64_t categoriesRevision = 0;
    std::int64_t protectionRevision = 0;
    std::string_view protectionCheck;  // empty: protection off
};

// The same answer with the trailer after the category lines, which a reader
// of the original format never reaches: "REV,<account>,<category list>,
// <protection>,<check>", then "CAT,<idx>,<name revision>,<content revision>"
// per category in list order.
std::string WriteCategoryList(std::span<const CategoryLine> categories,
                              const AccountRevisionLine& account);

}  // namespace fav

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/favorite_tree.h"

namespace fav {

// What a category holds, all levels together.
struct CategoryCounts {
    int folders = 0;
    int sites = 0;
};
CategoryCounts CountCategoryItems(const FavoriteTree& tree);

// The question before a category is removed: it names the category and,
// when they are known, how many folders and sites go with it.
std::string RemoveCategoryQuestion(std::string_view name, std::optional<CategoryCounts> counts);

}  // namespace fav

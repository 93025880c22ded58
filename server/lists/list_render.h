#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fav::server {

// One stored item as the favorite_list answer needs it. The texts point
// into the database's result, which outlives the render: a copy of every
// text would hold a large list a third time while it is rendered.
struct ListRow {
    std::int64_t idx = 0, parent = 0;
    bool folder = false, expanded = false;
    std::string_view texts[5];  // name, url, keyword, login id, login pwd
};

// The favorite_list answer of rows given in stored sibling order (sortno,
// then idx): each folder before everything below it, siblings in that
// order. Rows whose folder is not among them are left out.
std::string RenderFavoriteList(const std::vector<ListRow>& rows);

}  // namespace fav::server

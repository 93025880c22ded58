#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/favorite_list.h"

namespace fav::server {

// One stored item as the favorite_list answer needs it. The texts point
// into the database's result: a copy of every text would hold a large list
// once more while it is rendered.
struct ListRow {
    std::int64_t idx = 0, parent = 0;
    bool folder = false, expanded = false;
    std::string_view texts[5];  // name, url, keyword, login id, login pwd
    std::int64_t revision = 0;  // written only by a writer of a list with revisions
};

// Where an item sits in its tree, without its texts.
struct TreeNode {
    std::int64_t idx = 0, parent = 0;
    bool folder = false;
};

// Writes `row` as its line of the list.
void WriteListRow(FavoriteListWriter& out, const ListRow& row);

// The order of the favorite_list answer for `nodes` given in stored sibling
// order (sortno, then idx): their positions in `nodes`, depth first from the
// top level, each folder before everything below it, siblings in the order
// given. Nodes whose folder is not among them are left out.
std::vector<std::size_t> ListOrder(const std::vector<TreeNode>& nodes);

}  // namespace fav::server

#include "server/lists/list_render.h"

#include <unordered_map>
#include <utility>

#include "model/favorite_list.h"

namespace fav::server {

std::string RenderFavoriteList(const std::vector<ListRow>& rows) {
    std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
    std::size_t bytes = 16;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const std::string_view text : rows[i].texts)
            bytes += text.size() + 1;
        bytes += 48;
        children[rows[i].parent].push_back(i);
    }

    FavoriteListWriter out(bytes);
    // Depth first from the top level: a folder, then everything below it, then
    // its next sibling; siblings in stored order.
    std::vector<std::pair<const std::vector<std::size_t>*, std::size_t>> stack;
    if (const auto top = children.find(0); top != children.end())
        stack.emplace_back(&top->second, 0);
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next == list->size()) {
            stack.pop_back();
            continue;
        }
        const ListRow& row = rows[(*list)[next++]];
        if (row.folder) {
            out.AddFolder(row.idx, row.parent, row.texts[0], row.expanded);
            if (const auto below = children.find(row.idx); below != children.end()) {
                stack.emplace_back(&below->second, 0);
            }
        } else {
            out.AddSite(row.idx, row.parent,
                        {row.texts[0], row.texts[1], row.texts[2], row.texts[3], row.texts[4]});
        }
    }
    return std::move(out).Finish();
}

}  // namespace fav::server

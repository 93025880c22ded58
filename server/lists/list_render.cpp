/*
 * Writes stored rows as favorite_list lines and works out their depth-first order. ListOrder
 * groups node positions by parent, then walks from parent 0 using an explicit stack of (sibling
 * list, next index) pairs, so a deep tree needs no recursion.
 */
#include "server/lists/list_render.h"

#include <unordered_map>
#include <utility>

namespace fav::server {

void WriteListRow(FavoriteListWriter& out, const ListRow& row) {
    if (row.folder) {
        out.AddFolder(row.idx, row.parent, row.texts[0], row.expanded, row.revision);
    } else {
        out.AddSite(row.idx, row.parent,
                    {row.texts[0], row.texts[1], row.texts[2], row.texts[3], row.texts[4]},
                    row.revision);
    }
}

std::vector<std::size_t> ListOrder(const std::vector<TreeNode>& nodes) {
    std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        children[nodes[i].parent].push_back(i);
    std::vector<std::size_t> order;
    order.reserve(nodes.size());
    // A folder, then everything below it, then its next sibling.
    std::vector<std::pair<const std::vector<std::size_t>*, std::size_t>> stack;
    if (const auto top = children.find(0); top != children.end())
        stack.emplace_back(&top->second, 0);
    while (!stack.empty()) {
        // These are references into the stack's last element; next is advanced before emplace_back
        // can reallocate the stack, and the loop binds them again on each pass.
        auto& [list, next] = stack.back();
        if (next == list->size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t position = (*list)[next++];
        order.push_back(position);
        // Only folders are descended into, so a site whose idx equals some node's parent does not
        // pull those nodes into the order.
        if (nodes[position].folder) {
            if (const auto below = children.find(nodes[position].idx); below != children.end())
                stack.emplace_back(&below->second, 0);
        }
    }
    return order;
}

}  // namespace fav::server

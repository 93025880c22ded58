/*
 * Turns the favourite tree's flat node list into nested Bookmarks in two passes. The first pass
 * builds each usable node's entry and records its parent's index. The second pass walks backwards
 * and moves each kept node into its parent.
 */
#include "exchange/favorites_export_tree.h"

#include <algorithm>

#include "model/node_keys.h"

namespace fav {

std::vector<Bookmark> BookmarksFromFavorites(const FavoriteTree& tree, const SiteInfos& sites) {
    const std::vector<TreeNode>& nodes = tree.nodes();
    // One entry per node; parents precede children, so walking backwards
    // finishes every node before its parent takes it, with no recursion.
    std::vector<Bookmark> built(nodes.size());
    std::vector<long> parentOf(nodes.size(), -1);
    std::vector<bool> keep(nodes.size(), false);
    // The root is always kept, and its children are the result.
    keep[0] = true;
    built[0] = Bookmark::Folder(nodes[0].text);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const TreeNode& node = nodes[i];
        const TreeNode* parent = tree.Find(node.parentKey);
        if (parent == nullptr)
            continue;
        parentOf[i] = static_cast<long>(parent - nodes.data());
        if (node.key.starts_with(kSiteKeyPrefix)) {
            const SiteInfos::Record record = sites.item(node.key);
            // A site node without a record stays unkept, so it and everything under it are left
            // out.
            if (!record)
                continue;
            built[i] = Bookmark::Site(record->sitename, record->url);
        } else {
            built[i] = Bookmark::Folder(node.text);
        }
        keep[i] = true;
    }
    for (std::size_t i = nodes.size(); i-- > 1;) {
        if (!keep[i] || parentOf[i] < 0 || !keep[static_cast<std::size_t>(parentOf[i])])
            continue;
        // The backward walk appends siblings in reverse order, so reversing restores the tree's
        // order. For example, siblings 3 and 5 arrive as 5, 3.
        std::reverse(built[i].children.begin(), built[i].children.end());
        built[static_cast<std::size_t>(parentOf[i])].children.push_back(std::move(built[i]));
    }
    std::reverse(built[0].children.begin(), built[0].children.end());
    return std::move(built[0].children);
}

}  // namespace fav
